#pragma once

// The virtual sound card's recording: records one after another, each a header and, for
// samples, the samples that reached the ring. Times are on the monotonic clock, in nanoseconds.

#include <cstdint>

namespace ostavel::testing {

// The card plays 16-bit mono at this rate and no other.
inline constexpr std::int64_t card_rate = 48000;

struct CardRecord {
    enum class Kind : std::uint32_t {
        opening, // asked to open (a slow card then takes its time)
        opened,  // open and ready to be set up
        started, // began playing the first sample of the ring
        samples, // samples taken into the ring; `position` counts from the start
        stopped, // stopped with whatever the ring still held unheard
        ran_dry, // played the last sample it had (at `at`) and stopped
        closed,  // closed, after any slowness in closing
    };
    Kind kind;
    // Samples after the header (for samples only).
    std::uint32_t count;
    // When it happened; for samples, when they reached the ring.
    std::int64_t at;
    std::int64_t position;
};

} // namespace ostavel::testing
