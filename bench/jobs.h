// The jobs the benchmark times or checks, each run in a process of its own
// so that its peak resident memory is its own.
#ifndef BMPGRID_BENCH_JOBS_H
#define BMPGRID_BENCH_JOBS_H

#include <cstdio>

namespace bench {

// Runs the job named by argv[0] with its arguments, writing its figures as
// text to `report`. Returns the process's exit status: 0 when the job ran
// and its output (for the checks) is right.
int runJob(int argc, char** argv, std::FILE* report);

}  // namespace bench

#endif
