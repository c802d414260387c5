#pragma once

// What the speaker's tests expect of sound as heard: every part of every beep at its pitch and
// for its length.

#include "devices/devices.h"
#include "devices/speaker/square_wave.h"
#include "testing/heard_notes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace ostavel::testing {

// One pitch of a beep, for as long as the game asked (a beep of several has no gap between them).
struct AskedPart {
    std::int16_t hertz;
    std::chrono::milliseconds length;
    // How far the length heard may be from it.
    std::chrono::microseconds tolerance = std::chrono::milliseconds{1};
};
using AskedBeep = std::vector<AskedPart>;

// Each part of each beep heard, in order, at its pitch (by the timer's arithmetic, within 0.1 %)
// and for its length (within a millisecond). The beeps are the stretches of sound in `heard`.
inline void expect_heard_whole(Samples heard, const std::vector<AskedBeep>& asked, int rate) {
    const int ramp = devices::SquareWave(rate).ramp_samples();
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), asked.size()) << "beeps heard";
    for (std::size_t b = 0; b < found.size(); ++b) {
        std::vector<double> pitches;
        for (const auto& part : asked[b])
            pitches.push_back(devices::timer_pitch(part.hertz));
        const auto parts = heard_parts(heard, found[b], pitches, rate, ramp);
        ASSERT_EQ(parts.size(), asked[b].size()) << "beep " << b;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const double length = static_cast<double>(asked[b][p].length.count());
            const double tolerance = static_cast<double>(asked[b][p].tolerance.count()) / 1000.0;
            EXPECT_NEAR(parts[p].length_ms(rate), length, tolerance)
                << "beep " << b << " part " << p;
            EXPECT_NEAR(parts[p].hertz, pitches[p], pitches[p] * 0.001)
                << "beep " << b << " part " << p;
        }
    }
}

// The sound ends as a note fades, without a step: the fade was heard to its end and silence after
// it (what the card held unheard when the program ended is not in `heard`, so a note cut off
// ends the sound there), and the level falls to nothing over the ramp: the last samples of the
// sound are quiet, where a note cut off (whatever comes after) stops at its full level.
inline void expect_faded_end(Samples heard, int rate) {
    const int ramp = devices::SquareWave(rate).ramp_samples();
    const auto found = beeps(heard);
    ASSERT_FALSE(found.empty());
    const auto last = found.back();
    ASSERT_GT(last.length(), 400u);
    ASSERT_GE(heard.size(), last.end + static_cast<std::size_t>(ramp))
        << "the sound stops in the middle of the note, "
        << 1000.0 * static_cast<double>(last.length()) / rate << " ms into it";
    const int level = peak_of(heard.subspan(last.first, last.length()));
    // The last third of a raised-cosine fade stays below a quarter of the level.
    const auto tail = static_cast<std::size_t>(ramp) / 3;
    EXPECT_LE(peak_of(heard.subspan(last.end - tail, tail)), level * 3 / 10)
        << "the sound stops " << 1000.0 * static_cast<double>(last.length()) / rate
        << " ms into the note, at its full level";
    // No step in the fade is larger than an edge of the note. The note's edges fall at the few
    // phases its period allows, and an edge in the fade at another may be a few units larger
    // (8740 against 8738 once, on a starved machine): a hundredth of an edge leaves room for that,
    // and none for a jump left unsmoothed, a third larger than a smoothed edge.
    const int edge = largest_step(heard.subspan(last.first + 100, last.length() - 200));
    const auto ramp_start = last.end - static_cast<std::size_t>(ramp) - 1;
    EXPECT_LE(largest_step(heard.subspan(ramp_start, static_cast<std::size_t>(ramp) + 2)),
              edge + edge / 100);
}

} // namespace ostavel::testing
