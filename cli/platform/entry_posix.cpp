// The program's entry where arguments arrive as bytes: they are UTF-8 here.
#include "run.h"

int main(int argc, char** argv) { return cli::run(cli::Args(argv + 1, argv + argc)); }
