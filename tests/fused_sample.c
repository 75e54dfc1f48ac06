/* Built with contraction forced on, so that it holds one of each fused
 * multiply-add form: the check for them must find all four. */
double fusedAdd(double a, double b, double c) { return a * b + c; }
double fusedSubtract(double a, double b, double c) { return c - a * b; }
double fusedNegatedAdd(double a, double b, double c) { return -(a * b) - c; }
double fusedNegatedSubtract(double a, double b, double c) { return a * b - c; }
