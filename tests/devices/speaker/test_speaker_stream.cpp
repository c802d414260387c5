#include "devices/speaker/speaker_stream.h"

#include "devices/devices.h"
#include "testing/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;
using testing::measured_hertz;
using testing::sounding_extent;

constexpr int rate = 48000;

// A change the game makes, `at` seconds after the device's first callback (before it when
// negative).
struct Step {
    double at;
    double hertz;
};

// How the simulated sound card calls back: its clock's speed against the steady clock
// (1.01 is a card running 1 % fast) and how late or early each callback comes.
struct Timing {
    int buffer = 512;
    double speed = 1.0;
    double jitter_seconds = 0.0;
};

const SteadyTime device_opened = SteadyTime{} + 1000s;

SteadyTime clock_at(double seconds) {
    return device_opened + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
}

// Plays `steps` on a simulated card for `seconds` of its own time: each change is pushed as the
// clock passes it, and each callback renders one buffer at the moment the card asks for it.
// `longest_delay` is the stream's: 0 for the device opened at the start, more for one opened
// again by a note.
std::vector<std::int16_t> play(const std::vector<Step>& steps, double seconds, Timing timing = {},
                               std::chrono::nanoseconds longest_delay = {}) {
    ChangeQueue changes;
    SpeakerStream stream(rate, 2 * timing.buffer, longest_delay);
    std::mt19937 chance(7);
    std::uniform_real_distribution<double> jitter(-timing.jitter_seconds, timing.jitter_seconds);
    std::vector<std::int16_t> heard(static_cast<std::size_t>(seconds * rate));
    auto next_step = steps.begin();
    for (std::size_t done = 0; done < heard.size(); done += timing.buffer) {
        const double due = static_cast<double>(done) / rate / timing.speed + jitter(chance);
        for (; next_step != steps.end() && next_step->at <= due; ++next_step)
            changes.push({clock_at(next_step->at), next_step->hertz});
        const auto count = std::min<std::size_t>(timing.buffer, heard.size() - done);
        stream.render(std::span{heard}.subspan(done, count), clock_at(due), changes);
    }
    return heard;
}

// The stretches of sound between silences longer than 200 samples (a few exact zeros fall
// inside a note, where the wave crosses zero).
std::vector<testing::Extent> beeps(std::span<const std::int16_t> samples) {
    std::vector<testing::Extent> found;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0)
            continue;
        if (found.empty() || i - found.back().end > 200)
            found.push_back({i, i + 1});
        found.back().end = i + 1;
    }
    return found;
}

const int ramp = SquareWave(rate).ramp_samples();

// Exactly these beeps, each as long as asked (in samples) plus half its fade, give or take.
void expect_beep_lengths(const std::vector<testing::Extent>& found,
                         const std::vector<double>& lengths) {
    ASSERT_EQ(found.size(), lengths.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(static_cast<double>(found[i].length()), lengths[i] + ramp / 2.0, ramp / 2.0 + 1)
            << i;
}

class StreamBuffers : public ::testing::TestWithParam<int> {};

TEST_P(StreamBuffers, NotesLastTheLengthsAskedWhateverTheBufferSize) {
    const int buffer = GetParam();
    const auto heard =
        play({{0.0371, 1000.0}, {0.1371, 0.0}, {0.5, 440.0}, {3.5, 0.0}}, 4.0, {buffer});

    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(static_cast<double>(found[0].length()), 4800 + ramp / 2.0, ramp / 2.0 + 1);
    EXPECT_NEAR(static_cast<double>(found[1].length()), 144000 + ramp / 2.0, ramp / 2.0 + 1);
    // Heard a little after it was asked: less than three buffers later.
    const double asked = 0.0371 * rate;
    EXPECT_GE(static_cast<double>(found[0].first), asked);
    EXPECT_LE(static_cast<double>(found[0].first), asked + 3 * buffer);
}

INSTANTIATE_TEST_SUITE_P(CallbackSizes, StreamBuffers, ::testing::Values(64, 441, 512, 1000, 4096),
                         [](const auto& info) { return std::to_string(info.param) + "_samples"; });

TEST(SpeakerStream, KeepsLengthsThroughJitteryCallbacks) {
    // The pipe's pattern: a run of notes changing pitch with no gap, a quiet, a silent pause,
    // then a beep; every callback comes up to 4 ms early or late.
    const std::vector<Step> steps{{0.100, 523.0},  {0.350, 659.0}, {0.850, 784.0},  {1.100, 0.0},
                                  {1.200, 1000.0}, {1.300, 0.0},   {1.400, 1000.0}, {1.550, 0.0}};
    const auto heard = play(steps, 2.0, {512, 1.0, 0.004});

    const auto found = beeps(heard);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(found, {48000, 4800, 7200}));
    // The silent pauses between are placed by the clock too, within a couple of milliseconds.
    EXPECT_NEAR(static_cast<double>(found[1].first - found[0].first), 1.1 * rate, 100.0);
    EXPECT_NEAR(static_cast<double>(found[2].first - found[1].first), 0.2 * rate, 100.0);
}

TEST(SpeakerStream, ChangesPitchAtTheSampleTheClockSays) {
    const auto heard = play({{0.05, timer_pitch(440)}, {0.15, timer_pitch(880)}, {0.3, 0.0}}, 0.5);
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 1u);
    const std::size_t change = found[0].first + 4800;
    const std::span all{heard};
    EXPECT_NEAR(measured_hertz(all.subspan(found[0].first + 50, 4700), rate), timer_pitch(440), 1);
    EXPECT_NEAR(measured_hertz(all.subspan(change + 20, 7000), rate), timer_pitch(880), 1);
    EXPECT_NEAR(static_cast<double>(found[0].length()), 12000 + ramp / 2.0, ramp / 2.0 + 1);
}

class StreamDrift : public ::testing::TestWithParam<double> {};

TEST_P(StreamDrift, FollowsACardWhoseClockRunsFastOrSlow) {
    // Two minutes of a beep every two seconds on a card 1 % off: without following the card,
    // the notes would drift 1.2 s from their moments, or pile up into the past.
    const double speed = GetParam();
    std::vector<Step> steps;
    for (int i = 0; i < 60; ++i) {
        steps.push_back({0.5 + 2.0 * i, 1000.0});
        steps.push_back({0.6 + 2.0 * i, 0.0});
    }
    const auto heard = play(steps, 121.0 * speed, {512, speed, 0.0});

    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 60u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(found[i].length()), 4800 + ramp / 2.0, ramp / 2.0 + 1) << i;
        const double heard_at = static_cast<double>(found[i].first) / rate / speed;
        const double delay = heard_at - steps[2 * i].at;
        EXPECT_GE(delay, 0.0) << i;
        EXPECT_LT(delay, 0.05) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(CardClocks, StreamDrift, ::testing::Values(0.99, 1.01),
                         [](const auto& info) {
                             // The card's speed in thousandths of the rate it claims.
                             return std::to_string(std::lround(info.param * 1000)) + "_per_mille";
                         });

TEST(SpeakerStream, ChangesMadeBeforeTheDeviceOpenedKeepTheirTimes) {
    // A beep over before the first callback is not heard at all.
    const auto over = play({{-0.3, 1000.0}, {-0.2, 0.0}}, 0.5);
    EXPECT_FALSE(sounding_extent(over));

    // A note still sounding is heard from the first sample until its own end.
    const auto sounding = play({{-0.3, 1000.0}, {0.2, 0.0}}, 0.5);
    const auto extent = sounding_extent(sounding);
    ASSERT_TRUE(extent);
    EXPECT_LE(extent->first, 1u);
    EXPECT_NEAR(static_cast<double>(extent->end), 0.2 * rate + 2 * 512, ramp + 1.0);
}

TEST(SpeakerStream, ChangesThatWaitedForADeviceOpenedForThemAreHeardWholeAndLate) {
    // A beep and a note made while the device was opened again: the beep over 10 ms before the
    // first callback, the note begun before it and ended after. Then a beep long after.
    const std::vector<Step> steps{{-0.060, 1000.0}, {-0.010, 0.0},  {-0.005, 500.0},
                                  {0.150, 0.0},     {0.500, 800.0}, {0.600, 0.0}};
    const auto heard = play(steps, 1.0, {}, 200ms);

    // The first change falls on the stream's first samples; each note and each gap keeps its
    // length, the whole sequence late by the same amount.
    const auto found = beeps(heard);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(found, {2400, 7440, 4800}));
    EXPECT_LE(found[0].first, 1u);
    EXPECT_NEAR(static_cast<double>(found[1].first - found[0].first), 0.055 * rate, 1.0);
    EXPECT_NEAR(static_cast<double>(found[2].first - found[0].first), 0.560 * rate, 1.0);
}

TEST(SpeakerStream, ChangesWaitingLongerThanTheLongestDelayAreCutToIt) {
    // A note begun 500 ms before the first callback, ended 100 ms after it: heard late by no
    // more than 200 ms, its start cut instead.
    const auto heard = play({{-0.5, 1000.0}, {0.1, 0.0}}, 1.0, {}, 200ms);
    const auto extent = sounding_extent(heard);
    ASSERT_TRUE(extent);
    EXPECT_LE(extent->first, 1u);
    EXPECT_NEAR(static_cast<double>(extent->end), (0.1 + 0.2) * rate + 2 * 512, ramp + 1.0);
}

// A stream rendered one buffer at a time, each when the clock says.
struct RenderedByHand {
    ChangeQueue changes;
    SpeakerStream stream{rate, 1024};
    std::vector<std::int16_t> buffer = std::vector<std::int16_t>(512);
    double now = 0.0;

    void render() {
        stream.render(buffer, clock_at(now), changes);
        now += 512.0 / rate;
    }
};

TEST(SpeakerStream, TellsWhetherAnyRenderSinceAMarkWasBusy) {
    RenderedByHand card;
    auto& [changes, stream, buffer, now] = card;
    const auto render = [&card] { card.render(); };

    auto mark = stream.renders_begun();
    render();
    EXPECT_FALSE(stream.busy_since(mark));

    changes.push({clock_at(now), 1000.0});
    changes.push({clock_at(now + 0.001), 0.0});
    for (int i = 0; i < 6; ++i)
        render();
    EXPECT_TRUE(stream.busy_since(mark)); // the beep sounded since the mark, and is over
    mark = stream.renders_begun();
    render();
    EXPECT_FALSE(stream.busy_since(mark));

    // Even a silence taken counts as something happening.
    changes.push({clock_at(now), 0.0});
    render();
    EXPECT_TRUE(stream.busy_since(mark));
}

TEST(SpeakerStream, AFullQueueKeepsTheLastState) {
    for (const double last : {0.0, timer_pitch(1000)}) {
        ChangeQueue changes;
        for (int i = 0; i < 1000; ++i)
            changes.push({clock_at(0.0), i % 2 == 0 ? timer_pitch(440) : 0.0});
        changes.push({clock_at(0.0), last});
        SpeakerStream stream(rate, 1024);
        std::vector<std::int16_t> heard(48 * 512);
        for (std::size_t done = 0; done < heard.size(); done += 512)
            stream.render(std::span{heard}.subspan(done, 512), clock_at(done / double(rate)),
                          changes);

        if (last == 0.0)
            EXPECT_FALSE(sounding_extent(heard));
        else
            EXPECT_NEAR(measured_hertz(std::span{heard}.subspan(2000), rate), last, 1.0);
    }
}

TEST(SpeakerStream, TellsWhenEveryChangeHasBeenHeardOut) {
    RenderedByHand card;
    auto& [changes, stream, buffer, now] = card;
    const auto render = [&card] { card.render(); };

    changes.push({clock_at(now), 1000.0});
    const auto after_tone = stream.renders_begun();
    for (int i = 0; i < 20; ++i)
        render();
    EXPECT_FALSE(stream.quiet_since(after_tone)); // still sounding

    changes.push({clock_at(now), 0.0});
    const auto after_stop = stream.renders_begun();
    EXPECT_FALSE(stream.quiet_since(after_stop)); // not yet taken
    render();
    EXPECT_FALSE(stream.quiet_since(after_stop)); // placed ahead, not yet reached
    for (int i = 0; i < 5; ++i)
        render();
    EXPECT_TRUE(stream.quiet_since(after_stop));
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 512);
}

} // namespace
} // namespace ostavel::devices
