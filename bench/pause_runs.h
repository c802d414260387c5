#pragma once

// The pauses the clock benchmarks time on each system's clock: the game's lengths one by one,
// each started afresh, and a tune's run of them back to back.

#include "devices/devices.h"
#include "devices/monotonic_time.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

namespace ostavel::bench {

// Every length the game pauses for, from the error beep to the longest silence.
inline constexpr std::array game_lengths{
    std::chrono::milliseconds{100},  std::chrono::milliseconds{150},
    std::chrono::milliseconds{250},  std::chrono::milliseconds{500},
    std::chrono::milliseconds{1000}, std::chrono::milliseconds{2000},
    std::chrono::milliseconds{3000}};

// One run of the game's lengths from the `first`, each after `rest` (which ends with a key, so
// that it starts afresh); how late each one returned, in milliseconds.
template <class Rest>
std::vector<double> fresh_pause_overshoots(devices::Clock& clock, std::size_t first, Rest rest) {
    using devices::monotonic_now;
    std::vector<double> overshoots;
    for (std::size_t i = 0; i < game_lengths.size(); ++i) {
        const auto length = game_lengths[(first + i) % game_lengths.size()];
        rest();
        const auto start = monotonic_now();
        clock.wait(length);
        overshoots.push_back(
            std::chrono::duration<double, std::milli>(monotonic_now() - start - length).count());
    }
    return overshoots;
}

// The drift of 100 pauses of 100 ms back to back, as a tune's notes follow one another.
inline double drift_of_tune_ms(devices::Clock& clock) {
    using devices::monotonic_now;
    const auto start = monotonic_now();
    for (int i = 0; i < 100; ++i)
        clock.wait(std::chrono::milliseconds{100});
    return std::chrono::duration<double, std::milli>(monotonic_now() - start -
                                                     std::chrono::seconds{10})
        .count();
}

} // namespace ostavel::bench
