#include "fast_paste.h"

#include <algorithm>
#include <cmath>

#include "tilt.h"

namespace mosarel {
namespace {

// Why a run per row is enough: for a fixed row the sampled source column is
// floor((dx * co + dySi) + hw). Each step (a product, two sums, the floor)
// rounds monotonically, so the column never decreases along the row when
// co >= 0 and never increases when co < 0; the source row, floor((dyCo -
// dx * si) + hh), is monotone the other way round with si. Each of the four
// bounds tests therefore holds on one side of a threshold only, and the
// offsets that pass all four form one run. The thresholds are found with
// the exact expressions, so the run is exactly the set rotatePaste copies.

struct Turn {
    double co;
    double si;
    double hw;
    double hh;
    std::int64_t pw;
    std::int64_t ph;
};

struct TurnRow {
    double dyCo;
    double dySi;
};

// floor() for the values met here, finite and far inside 64 bits, without
// a library call: truncation, one lower for a negative fraction. A double
// too large to be exact as an integer is an integer already.
inline std::int64_t floorOf(double x) {
    const auto truncated = static_cast<std::int64_t>(x);
    return static_cast<double>(truncated) > x ? truncated - 1 : truncated;
}

// The exact per-pixel rule: the source column and row sampled by offset dx.
std::int64_t sourceX(const Turn& t, const TurnRow& r, std::int64_t dx) {
    return floorOf((static_cast<double>(dx) * t.co + r.dySi) + t.hw);
}

std::int64_t sourceY(const Turn& t, const TurnRow& r, std::int64_t dx) {
    return floorOf((r.dyCo - static_cast<double>(dx) * t.si) + t.hh);
}

// The smallest dx in [first, last] for which `holds` is true, or last + 1
// when there is none; `holds` must be false up to some dx and true from
// there on.
template <typename Predicate>
std::int64_t firstHolding(std::int64_t first, std::int64_t last, Predicate holds) {
    std::int64_t low = first;
    std::int64_t high = last + 1;
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (holds(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// The same, searching outwards from `near` first: the thresholds of one
// row lie a few offsets from those of the row before, so a gallop from
// there takes a handful of tests where a search of the whole box takes a
// dozen. The result does not depend on `near`.
template <typename Predicate>
std::int64_t firstHoldingNear(std::int64_t first, std::int64_t last, std::int64_t near, Predicate holds) {
    if (first > last) return first;
    near = std::min(std::max(near, first), last);
    std::int64_t low = near;  // the answer lies in [low, high]
    std::int64_t high = last + 1;
    if (holds(near)) {
        high = near;
        low = first;
        for (std::int64_t step = 1; near - step >= first; step *= 2) {
            if (!holds(near - step)) {
                low = near - step + 1;
                break;
            }
            high = near - step;
        }
    } else {
        low = near + 1;
        for (std::int64_t step = 1; near + step <= last; step *= 2) {
            if (holds(near + step)) {
                high = near + step;
                break;
            }
            low = near + step + 1;
        }
    }
    return firstHolding(low, high - 1, holds);
}

// Narrows [*first, *last] to the offsets whose source pixel lies inside the
// piece. Leaves *first > *last when there is none. `near` holds the four
// thresholds found for the row before, a start for this row's searches,
// and receives this row's.
void insideRun(const Turn& t, const TurnRow& r, std::int64_t* first, std::int64_t* last, std::int64_t (&near)[4]) {
    std::int64_t lo = *first;
    std::int64_t hi = *last;
    const auto x = [&](std::int64_t dx) { return sourceX(t, r, dx); };
    const auto y = [&](std::int64_t dx) { return sourceY(t, r, dx); };
    const auto search = [&](int k, auto holds) { return near[k] = firstHoldingNear(lo, hi, near[k], holds); };
    if (t.co >= 0) {
        lo = search(0, [&](std::int64_t dx) { return x(dx) >= 0; });
        hi = search(1, [&](std::int64_t dx) { return x(dx) >= t.pw; }) - 1;
    } else {
        lo = search(0, [&](std::int64_t dx) { return x(dx) < t.pw; });
        hi = search(1, [&](std::int64_t dx) { return x(dx) < 0; }) - 1;
    }
    if (lo <= hi) {
        if (t.si >= 0) {
            lo = search(2, [&](std::int64_t dx) { return y(dx) < t.ph; });
            hi = search(3, [&](std::int64_t dx) { return y(dx) < 0; }) - 1;
        } else {
            lo = search(2, [&](std::int64_t dx) { return y(dx) >= 0; });
            hi = search(3, [&](std::int64_t dx) { return y(dx) >= t.ph; }) - 1;
        }
    }
    *first = lo;
    *last = hi;
}

// Copies the run [first, last] of one row, whose every offset samples a
// piece row that `rows` holds, all in the same turn of its slots (rows
// from `base` to base + slots - 1).
void copyRun(SampleFunction sample, const Turn& t, const TurnRow& r, std::int64_t first, std::int64_t last,
             std::int64_t base, unsigned char* to, const HeldRows& rows, std::int32_t bytesPerPixel) {
    // The fourth byte of a 3-byte pixel lies inside the block unless the
    // pixel ends the block's last slot without row padding or room after
    // it; the source row is monotone along the run, so its two ends tell
    // whether the run reaches the last slot.
    const std::int64_t lastSlot = std::max(sourceY(t, r, first), sourceY(t, r, last)) - base;
    const bool wide = bytesPerPixel == 4 || rows.stride > t.pw * 3 || lastSlot < rows.slots - 1 ||
                      rows.blockBytes >= static_cast<std::size_t>(rows.slots) * static_cast<std::size_t>(rows.stride) + 1;
    const auto stride = static_cast<std::uint64_t>(rows.stride);
    const SampleRow row{t.co,
                        t.si,
                        t.hw,
                        t.hh,
                        r.dyCo,
                        r.dySi,
                        static_cast<std::uint32_t>(rows.stride),
                        static_cast<std::uint32_t>(bytesPerPixel),
                        static_cast<std::uint64_t>(rows.blockBytes),
                        static_cast<std::uint32_t>(static_cast<std::uint64_t>(base) * stride),
                        wide};
    sample(row, static_cast<double>(first), static_cast<std::int32_t>(last - first + 1), rows.bytes, to);
}

// The first piece row of the turn of slots that holds row y.
std::int64_t turnBase(std::int64_t y, std::int32_t slots) { return y - y % slots; }

}  // namespace

void planRotatePaste(std::int32_t canvasW, std::int32_t canvasH, std::int32_t pw, std::int32_t ph,
                     std::int64_t centreX, std::int64_t centreY, double angleDegrees, PastePlan* plan) {
    plan->runs.clear();
    plan->lowRow = 0;
    plan->highRow = -1;
    if (pw <= 0 || ph <= 0) return;
    // The angle, the box and its clipping are computed exactly as
    // rotatePaste computes them, so that both visit the same offsets.
    const double theta = angleDegrees * DEG_TO_RAD;
    const double co = std::cos(theta);
    const double si = std::sin(theta);
    const double hw = pw * 0.5;
    const double hh = ph * 0.5;
    plan->co = co;
    plan->si = si;
    plan->hw = hw;
    plan->hh = hh;
    plan->pw = pw;
    plan->ph = ph;
    plan->centreX = centreX;
    plan->centreY = centreY;

    const double cornerX[4] = {-hw, hw, hw, -hw};
    const double cornerY[4] = {-hh, -hh, hh, hh};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = cornerX[i] * co - cornerY[i] * si;
        const double y = cornerX[i] * si + cornerY[i] * co;
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }
    const std::int64_t firstX = std::max(static_cast<std::int64_t>(std::floor(minX)), -centreX);
    const std::int64_t lastX = std::min(static_cast<std::int64_t>(std::ceil(maxX)), canvasW - 1 - centreX);
    const std::int64_t firstY = std::max(static_cast<std::int64_t>(std::floor(minY)), -centreY);
    const std::int64_t lastY = std::min(static_cast<std::int64_t>(std::ceil(maxY)), canvasH - 1 - centreY);

    const Turn turn{co, si, hw, hh, pw, ph};
    std::int64_t near[4] = {firstX, lastX, firstX, lastX};
    std::int64_t low = ph, high = -1;
    for (std::int64_t dy = firstY; dy <= lastY; ++dy) {
        const TurnRow row{static_cast<double>(dy) * co, static_cast<double>(dy) * si};
        std::int64_t first = firstX;
        std::int64_t last = lastX;
        insideRun(turn, row, &first, &last, near);
        if (first > last) continue;
        plan->runs.push_back({dy, first, last});
        // The source row is monotone along the run: its ends bound it.
        const std::int64_t a = sourceY(turn, row, first), b = sourceY(turn, row, last);
        low = std::min(low, std::min(a, b));
        high = std::max(high, std::max(a, b));
    }
    if (low <= high) {
        plan->lowRow = static_cast<std::int32_t>(low);
        plan->highRow = static_cast<std::int32_t>(high);
    }
}

void pastePlanned(SampleFunction sample, const PastePlan& plan, unsigned char* canvas, std::int32_t canvasStride,
                  const HeldRows& rows, std::int32_t bytesPerPixel) {
    const Turn turn{plan.co, plan.si, plan.hw, plan.hh, plan.pw, plan.ph};
    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
    for (const PasteRun& run : plan.runs) {
        const TurnRow row{static_cast<double>(run.dy) * plan.co, static_cast<double>(run.dy) * plan.si};
        unsigned char* to = canvas +
                            static_cast<std::size_t>(plan.centreY + run.dy) * static_cast<std::size_t>(canvasStride) +
                            static_cast<std::size_t>(plan.centreX + run.first) * pixelBytes;
        // A run whose rows lie in two turns of the slots, which happens only
        // where a window of rows wraps round its block, is copied in two
        // parts: the source row is monotone along the run, so each turn has
        // one part of it. The run's rows span fewer than `slots`, so the
        // later turn begins at the first row of the higher of the two bases:
        // the search compares rows with that, without a division per step.
        const std::int64_t startBase = turnBase(sourceY(turn, row, run.first), rows.slots);
        const std::int64_t endBase = turnBase(sourceY(turn, row, run.last), rows.slots);
        std::int64_t split = run.last + 1;
        if (startBase < endBase)
            split = firstHolding(run.first, run.last, [&](std::int64_t dx) { return sourceY(turn, row, dx) >= endBase; });
        else if (startBase > endBase)
            split = firstHolding(run.first, run.last, [&](std::int64_t dx) { return sourceY(turn, row, dx) < startBase; });
        copyRun(sample, turn, row, run.first, split - 1, startBase, to, rows, bytesPerPixel);
        if (split <= run.last)
            copyRun(sample, turn, row, split, run.last, endBase, to + static_cast<std::size_t>(split - run.first) * pixelBytes,
                    rows, bytesPerPixel);
    }
}

void fastRotatePaste(unsigned char* canvas, std::int32_t canvasW, std::int32_t canvasH,
                     std::int32_t canvasStride, const unsigned char* piece, std::int32_t pw,
                     std::int32_t ph, std::int32_t pieceStride, std::int64_t centreX,
                     std::int64_t centreY, double angleDegrees, std::int32_t bytesPerPixel) {
    fastRotatePasteWith(bestSampleOffsets(), canvas, canvasW, canvasH, canvasStride, piece, pw, ph, pieceStride,
                        centreX, centreY, angleDegrees, bytesPerPixel);
}

void fastRotatePasteWith(SampleFunction sample, unsigned char* canvas, std::int32_t canvasW, std::int32_t canvasH,
                         std::int32_t canvasStride, const unsigned char* piece, std::int32_t pw, std::int32_t ph,
                         std::int32_t pieceStride, std::int64_t centreX, std::int64_t centreY, double angleDegrees,
                         std::int32_t bytesPerPixel) {
    PastePlan plan;
    planRotatePaste(canvasW, canvasH, pw, ph, centreX, centreY, angleDegrees, &plan);
    if (plan.runs.empty()) return;
    const HeldRows rows{piece, pieceStride, ph,
                        static_cast<std::size_t>(pieceStride) * static_cast<std::size_t>(ph)};
    pastePlanned(sample, plan, canvas, canvasStride, rows, bytesPerPixel);
}

}  // namespace mosarel
