#include "devices/speaker/square_wave.h"

#include "devices/devices.h"
#include "testing/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ostavel::devices {
namespace {

using testing::amplitude_at;
using testing::dbfs;
using testing::measured_hertz;
using testing::peak_of;
using testing::sounding_extent;

constexpr std::size_t lead_samples = 300;
constexpr std::size_t tail_samples = 300;

// Silence, a note of `length` samples, silence.
std::vector<std::int16_t> note(int sample_rate, double hertz, std::size_t length) {
    SquareWave wave(sample_rate);
    std::vector<std::int16_t> out(lead_samples + length + tail_samples);
    const std::span all{out};
    wave.render(all.first(lead_samples));
    wave.start(hertz);
    wave.render(all.subspan(lead_samples, length));
    wave.stop();
    wave.render(all.subspan(lead_samples + length));
    return out;
}

std::span<const std::int16_t> steady_part(const std::vector<std::int16_t>& samples) {
    // Well inside the note: past the rise, before the fall.
    return std::span{samples}.subspan(lead_samples + 100,
                                      samples.size() - lead_samples - tail_samples - 200);
}

// The pitches the timer makes, worked out by hand: 1193181 / (1193181 div f), to the places
// given, each within half its last place.
struct TimerPitch {
    std::int16_t hertz;
    double heard;
    double within;
};

constexpr TimerPitch timer_pitches[] = {{2000, 2001.98, 0.005}, {1125, 1125.64, 0.005},
                                        {1000, 1000.15, 0.005}, {440, 440.13, 0.005},
                                        {280, 280.02, 0.005},   {125, 125.006, 0.0005}};

class TimerPitches : public ::testing::TestWithParam<TimerPitch> {};

TEST_P(TimerPitches, AreTheInputClockOverItsWholeDivisor) {
    EXPECT_NEAR(timer_pitch(GetParam().hertz), GetParam().heard, GetParam().within);
}

INSTANTIATE_TEST_SUITE_P(GameNotes, TimerPitches, ::testing::ValuesIn(timer_pitches),
                         [](const auto& info) { return std::to_string(info.param.hertz) + "_Hz"; });

struct Pitch {
    int sample_rate;
    TimerPitch pitch;
};

class SquareWavePitch : public ::testing::TestWithParam<Pitch> {};

// The wave sounds what the speaker asks of it for a note, the timer's pitch, and it is measured
// against the pitch worked out by hand.
TEST_P(SquareWavePitch, SoundsThePitchTheTimerMakes) {
    const auto [rate, pitch] = GetParam();
    const auto samples = note(rate, timer_pitch(pitch.hertz), static_cast<std::size_t>(rate));

    // Finer than the gap between the pitch asked and the timer's (0.1 % at 2000 Hz).
    EXPECT_NEAR(measured_hertz(steady_part(samples), rate), pitch.heard, pitch.within);
}

TEST_P(SquareWavePitch, IsSymmetricWithoutOffsetAtAModerateLevel) {
    const auto [rate, pitch] = GetParam();
    const auto samples = note(rate, pitch.heard, static_cast<std::size_t>(rate));
    const auto steady = steady_part(samples);

    const auto [lowest, highest] = std::minmax_element(steady.begin(), steady.end());
    EXPECT_NEAR(*highest, -*lowest, 1);
    EXPECT_LT(std::abs(testing::offset_of_whole_cycles(steady)), 1e-3);
    const double level = dbfs(peak_of(steady));
    EXPECT_GE(level, -18.0);
    EXPECT_LE(level, -12.0);
}

std::vector<Pitch> every_pitch() {
    std::vector<Pitch> all;
    for (const auto& pitch : timer_pitches)
        all.push_back({48000, pitch});
    // At 44.1 kHz the highest notes have the fewest samples a cycle.
    for (const auto& pitch : timer_pitches)
        if (pitch.hertz >= 1125)
            all.push_back({44100, pitch});
    return all;
}

INSTANTIATE_TEST_SUITE_P(GameNotes, SquareWavePitch, ::testing::ValuesIn(every_pitch()),
                         [](const auto& info) {
                             return std::to_string(info.param.pitch.hertz) + "_Hz_at_" +
                                    std::to_string(info.param.sample_rate);
                         });

TEST(SquareWave, IsExactSilenceBeforeItsStartAndAfterItsFade) {
    SquareWave untouched(48000);
    std::vector<std::int16_t> nothing(1000, 7);
    untouched.render(nothing);
    EXPECT_EQ(std::count(nothing.begin(), nothing.end(), 0), 1000);

    const auto samples = note(48000, 440.0, 4800);
    const auto extent = sounding_extent(samples);
    ASSERT_TRUE(extent);
    EXPECT_GE(extent->first, lead_samples);
    // The fade of half a millisecond: 24 samples at 48 kHz.
    EXPECT_LE(extent->end, lead_samples + 4800 + 24);
}

TEST(SquareWave, LastsTheSamplesItIsGivenPlusItsFade) {
    // Half a millisecond at each rate.
    EXPECT_EQ(SquareWave(48000).ramp_samples(), 24);
    EXPECT_EQ(SquareWave(44100).ramp_samples(), 22);
    const int ramp = 24;

    for (const std::size_t length : {4800u, 7200u, 12000u, 144000u}) {
        const auto extent = sounding_extent(note(48000, timer_pitch(1000), length));
        ASSERT_TRUE(extent);
        EXPECT_GE(extent->length(), length - 1) << length;
        EXPECT_LE(extent->length(), length + ramp) << length;
    }
}

TEST(SquareWave, StartsAndStopsWithoutAClick) {
    // 125 Hz: the wave sits at its full level for 4 ms at a time, so any jump would show.
    for (const double hertz : {timer_pitch(125), timer_pitch(2000)}) {
        const auto samples = note(48000, hertz, 4800);
        const auto extent = sounding_extent(samples);
        ASSERT_TRUE(extent);
        const std::span all{samples};
        const auto rise = all.subspan(extent->first, 48); // the first millisecond
        const auto fall = all.subspan(extent->end - 48, 48);

        EXPECT_LE(std::abs(rise.front()), square_wave_peak / 16) << hertz;
        EXPECT_LE(std::abs(fall.back()), square_wave_peak / 16) << hertz;
        EXPECT_LT(peak_of(rise.first(6)), square_wave_peak / 4) << hertz;
        EXPECT_LT(peak_of(fall.last(6)), square_wave_peak / 4) << hertz;
        // A steady note is back at full strength within the millisecond.
        EXPECT_GE(peak_of(all.subspan(extent->first + 48, 96)), square_wave_peak - 1) << hertz;
    }
}

TEST(SquareWave, ChangesPitchWithoutAGap) {
    SquareWave wave(48000);
    std::vector<std::int16_t> out(9600);
    const std::span all{out};
    wave.start(timer_pitch(440));
    wave.render(all.first(4800));
    wave.start(timer_pitch(880));
    wave.render(all.subspan(4800));

    // Every stretch of one low cycle (109 samples) past the rise reaches the full level.
    for (std::size_t at = 100; at + 109 <= out.size(); at += 10)
        ASSERT_GE(peak_of(all.subspan(at, 109)), square_wave_peak - 1) << at;
    EXPECT_NEAR(measured_hertz(all.subspan(100, 4600), 48000), timer_pitch(440), 0.5);
    EXPECT_NEAR(measured_hertz(all.subspan(4900, 4600), 48000), timer_pitch(880), 0.5);
}

TEST(SquareWave, HighNotesDoNotFoldBackOutOfTune) {
    // The odd partials of 2002 Hz above 24 kHz fold back into the audible range; a plainly
    // sampled square wave leaves them at 1/k of the fundamental (the 23rd lands at 1955 Hz,
    // -27 dB, and beats against the note). Where the ear is keenest, below 8 kHz, band-limited
    // edges must keep every such fold far down. (Near 22 kHz the edges let more through, above
    // what most ears and speakers carry.)
    const int rate = 48000;
    const double pitch = timer_pitch(2000);
    const auto samples = note(rate, pitch, static_cast<std::size_t>(rate));
    const auto steady = steady_part(samples);
    const double fundamental = amplitude_at(steady, rate, pitch);

    double loudest_fold = 0.0;
    int folds = 0;
    for (int k = 13; k < 200; k += 2) {
        const double folded = std::abs(std::remainder(k * pitch, rate));
        // Only where no true partial sits close enough to be measured with the fold.
        const double to_partial = std::abs(std::remainder(folded - pitch, 2 * pitch));
        if (folded < 100.0 || folded > 8000.0 || to_partial < 30.0)
            continue;
        loudest_fold = std::max(loudest_fold, amplitude_at(steady, rate, folded));
        ++folds;
    }
    EXPECT_GT(folds, 10);
    EXPECT_LT(20.0 * std::log10(loudest_fold / fundamental), -55.0);
}

TEST(SquareWave, APitchAboveHalfTheRateIsSilent) {
    SquareWave wave(48000);
    std::vector<std::int16_t> out(480, 7);
    wave.start(30000.0);
    wave.render(out);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 480);
    EXPECT_TRUE(wave.silent());
}

} // namespace
} // namespace ostavel::devices
