// A second kind of inner loop for the fast tilted placement, where the
// processor can fetch pixels from several places at once: it computes the
// source offsets of a run in vector registers and moves the pixels from the
// piece to the canvas row without storing the offsets in between. Only some
// processors have one; elsewhere the placement samples offsets and copies
// (sample_offsets.h).
#ifndef MOSAREL_GATHER_RUN_H
#define MOSAREL_GATHER_RUN_H

#include <cstdint>

#include "sample_offsets.h"

namespace mosarel {

// Copies the pixels sampled by the offsets first, first + 1, ... (count of
// them) to `to`, one after another, computing each source offset exactly as
// a SampleFunction does. The caller guarantees what a SampleFunction's
// caller does, and in addition that four bytes are readable at every
// sampled offset (a 3-byte pixel is fetched with the byte after it) and
// that every offset is below 2^31. Writes exactly count x pixelBytes bytes.
using GatherFunction = void (*)(const SampleRow& row, double first, std::int32_t count, const unsigned char* piece,
                                unsigned char* to);

// The widest version this processor can run, or none (a null pointer).
GatherFunction bestGatherRun();

// Every version this processor can run, so that the tests can hold each
// against the per-pixel rule. Returns their count, which may be 0.
int runnableGatherRuns(GatherFunction (&versions)[4]);

}  // namespace mosarel

#endif
