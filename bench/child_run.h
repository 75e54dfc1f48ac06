// Running one benchmark job in a fresh process of its own.
#ifndef BMPGRID_BENCH_CHILD_RUN_H
#define BMPGRID_BENCH_CHILD_RUN_H

#include <string>
#include <vector>

namespace bench {

struct ChildRun {
    bool ok = false;          // the job exited with status 0
    std::string report;       // what it wrote as its figures
    double peakMiB = 0;       // its peak resident memory
};

// Starts this program again as `program --job <args...>`, its standard
// output going nowhere (the libraries' progress lines), waits for it and
// collects its report and its peak resident memory from the kernel's
// accounting of that one child.
ChildRun runChild(const std::string& program, const std::vector<std::string>& args);

}  // namespace bench

#endif
