#include "devices/speaker/speaker_stream.h"

#include "devices/devices.h"
#include "testing/case_names.h"
#include "testing/heard_notes.h"
#include "testing/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
// negative); a pitch below 0 is the end's hush.
struct Step {
    double at;
    double hertz;
};
constexpr double hush = -1.0;

// How the simulated sound card calls back. It holds a ring of `ring` buffers: it asks for the
// first `ring` at once when it starts (the burst that fills it), then for one more each time it
// has played one out, by its own clock (`speed` against the steady clock: 1.01 is a card running
// 1 % fast). A callback may come late, by up to `lateness_seconds`, when the audio thread wakes
// late; never early, since the room in the ring appears only as the card plays.
struct Timing {
    int buffer = 512;
    int ring = 2;
    double speed = 1.0;
    double lateness_seconds = 0.0;
    // One callback that comes early by this much, as a sound server's do now and then.
    std::size_t early_callback = SIZE_MAX;
    double early_seconds = 0.0;
    // The audio thread held up this long before this callback of the burst (a busy machine):
    // the card plays on meanwhile, and the callbacks after it come at once until the ring is
    // full.
    std::size_t stalled_callback = SIZE_MAX;
    double stall_seconds = 0.0;
};

const SteadyTime device_opened = SteadyTime{} + 1000s;

SteadyTime clock_at(double seconds) {
    return device_opened + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
}

// When the card asks for buffer `k`.
double callback_time(std::size_t k, const Timing& timing, double lateness) {
    const auto ring = static_cast<std::size_t>(timing.ring);
    if (k < ring)
        return 1e-5 * static_cast<double>(k) +
               (k >= timing.stalled_callback ? timing.stall_seconds : 0.0);
    const double early = k == timing.early_callback ? timing.early_seconds : 0.0;
    return static_cast<double>(k - ring + 1) * timing.buffer / rate / timing.speed + lateness -
           early;
}

// Plays `steps` on a simulated card for `seconds` of its own time: each change is pushed as the
// clock passes it, and each callback renders one buffer at the moment the card asks for it. What
// the card plays is every rendered sample, in order, from its start.
std::vector<std::int16_t> play(const std::vector<Step>& steps, double seconds, Timing timing = {},
                               StreamSignals* shared = nullptr) {
    ChangeQueue changes;
    StreamSignals own;
    StreamSignals& signals = shared != nullptr ? *shared : own;
    SpeakerStream stream(rate, timing.buffer, signals);
    std::mt19937 chance(7);
    std::uniform_real_distribution<double> lateness(0.0, timing.lateness_seconds);
    std::vector<std::int16_t> heard(static_cast<std::size_t>(seconds * rate));
    auto next_step = steps.begin();
    double last_due = -1.0;
    std::size_t k = 0;
    for (std::size_t done = 0; done < heard.size(); done += timing.buffer, ++k) {
        const double due = std::max(last_due, callback_time(k, timing, lateness(chance)));
        last_due = due;
        for (; next_step != steps.end() && next_step->at <= due; ++next_step) {
            if (next_step->hertz == hush)
                signals.hush(clock_at(next_step->at));
            else
                changes.push({clock_at(next_step->at), next_step->hertz});
        }
        const auto count = std::min<std::size_t>(timing.buffer, heard.size() - done);
        stream.render(std::span{heard}.subspan(done, count), clock_at(due), changes);
    }
    return heard;
}

// The card's sample heard when the game made the change at `at` seconds, had it been heard at
// once: the card plays its first sample at its start.
double sample_of(double at, const Timing& timing = {}) {
    return at * rate * timing.speed;
}

// The wave's fade, half a millisecond.
constexpr int ramp = 24;

// Exactly these beeps, each as long as asked (in samples) plus half its fade, give or take.
void expect_beep_lengths(const std::vector<testing::Extent>& found,
                         const std::vector<double>& lengths) {
    ASSERT_EQ(found.size(), lengths.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(static_cast<double>(found[i].length()), lengths[i] + ramp / 2.0, ramp / 2.0 + 1)
            << i;
}

using testing::beeps;

class StreamBuffers : public ::testing::TestWithParam<int> {};

TEST_P(StreamBuffers, NotesLastTheLengthsAskedWhateverTheBufferSize) {
    const int buffer = GetParam();
    const auto heard =
        play({{0.0371, 1000.0}, {0.1371, 0.0}, {0.5, 440.0}, {3.5, 0.0}}, 4.0, {buffer});

    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(static_cast<double>(found[0].length()), 4800 + ramp / 2.0, ramp / 2.0 + 1);
    EXPECT_NEAR(static_cast<double>(found[1].length()), 144000 + ramp / 2.0, ramp / 2.0 + 1);
    // Heard a little after it was asked: less than three buffers and the 8 ms margin later.
    const double asked = 0.0371 * rate;
    EXPECT_GE(static_cast<double>(found[0].first), asked);
    EXPECT_LE(static_cast<double>(found[0].first), asked + 3 * buffer + 0.008 * rate);
}

// The Weaving's two beeps with their silent pause of 2000 ms between them, one callback during the
// silence 3 ms early: the second beep keeps its distance from the first (the line follows the
// pace no faster than a card's clock can drift, a millisecond over the two seconds).
TEST(SpeakerStream, AnEarlyCallbackDoesNotLengthenATimedSilence) {
    Timing server;
    server.early_callback = 370; // 0.1 s before the second beep
    server.early_seconds = 0.003;
    const auto heard =
        play({{0.05, 1000.0}, {2.05, 0.0}, {4.05, 1000.0}, {6.05, 0.0}}, 6.5, server);
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 2u);
    const double stop = static_cast<double>(found[0].end) - ramp;
    const double start = static_cast<double>(found[1].first) - 1.0;
    EXPECT_NEAR(start - stop, 2.0 * rate, rate / 1000.0 + 1.0);
}

INSTANTIATE_TEST_SUITE_P(CallbackSizes, StreamBuffers, ::testing::Values(64, 441, 512, 1000, 4096),
                         [](const auto& info) { return std::to_string(info.param) + "_samples"; });

TEST(SpeakerStream, KeepsLengthsAndGapsThroughLateCallbacks) {
    // The pipe's pattern: a run of notes changing pitch with no gap, a quiet, a silent pause,
    // then a beep; every callback comes up to 4 ms late.
    const std::vector<Step> steps{{0.100, 523.0},  {0.350, 659.0}, {0.850, 784.0},  {1.100, 0.0},
                                  {1.200, 1000.0}, {1.300, 0.0},   {1.400, 1000.0}, {1.550, 0.0}};
    const auto heard = play(steps, 2.0, {512, 2, 1.0, 0.004});

    const auto found = beeps(heard);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(found, {48000, 4800, 7200}));
    // The silent pauses between are placed by the clock too, within a millisecond: late
    // callbacks only hide the device's pace a little, and the line may rise by that much.
    EXPECT_NEAR(static_cast<double>(found[1].first - found[0].first), 1.1 * rate, 48.0);
    EXPECT_NEAR(static_cast<double>(found[2].first - found[1].first), 0.2 * rate, 48.0);
}

TEST(SpeakerStream, ChangesPitchAtTheSampleTheClockSays) {
    const auto heard = play({{0.05, timer_pitch(440)}, {0.15, timer_pitch(880)}, {0.3, 0.0}}, 0.5);
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 1u);
    const std::span all{heard};
    const auto change =
        testing::pitch_change(all, found[0], timer_pitch(440), timer_pitch(880), rate);
    ASSERT_TRUE(change);
    EXPECT_NEAR(*change - static_cast<double>(found[0].first), 4800.0, 2.0);
    EXPECT_NEAR(static_cast<double>(found[0].length()), 12000 + ramp / 2.0, ramp / 2.0 + 1);
}

// The error beep (440 Hz for 100 ms, then 280 Hz for 150 ms) at moments all round the device's
// start: before its first callback, in the burst that fills its ring, and after it. Whatever the
// depth of the ring, each part keeps its length to the sample and the beep is heard late by no
// more than it waited, plus the ring.
struct RingCase {
    int ring;
    double beep_at;
};

class StreamRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(StreamRing, AfterTheDeviceStartsEveryPartKeepsItsLength) {
    const auto [ring, at] = GetParam();
    const Timing timing{512, ring, 1.0, 0.0};
    const auto heard = play({{at, timer_pitch(440)},
                             {at + 0.1, timer_pitch(280)},
                             {at + 0.25, 0.0},
                             {at + 1.0, timer_pitch(440)},
                             {at + 1.1, timer_pitch(280)},
                             {at + 1.25, 0.0}},
                            at + 2.0 > 2.0 ? at + 2.0 : 2.0, timing);
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 2u);
    for (const auto& beep : found) {
        const auto change =
            testing::pitch_change(heard, beep, timer_pitch(440), timer_pitch(280), rate);
        ASSERT_TRUE(change);
        EXPECT_NEAR(*change - static_cast<double>(beep.first), 4800.0, 2.0);
        EXPECT_NEAR(static_cast<double>(beep.length()), 12000 + ramp / 2.0, ramp / 2.0 + 1);
    }
    EXPECT_NEAR(static_cast<double>(found[1].first - found[0].first), 48000.0, 1.0);
    // Late by the time it waited for the device to be playing at its pace (its start and its
    // ring), and by the ring and a buffer more.
    const double waited = std::max(0.0, (ring + 1.0) * 512 / rate - std::max(at, 0.0));
    const double latest = sample_of(std::max(at, 0.0)) + waited * rate + (ring + 1) * 512 + 64;
    EXPECT_LE(static_cast<double>(found[0].first), latest);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, StreamRing,
    ::testing::Values(RingCase{2, -0.2}, RingCase{2, 0.0}, RingCase{2, 0.011}, RingCase{2, 0.5},
                      RingCase{4, -0.2}, RingCase{4, 0.03}, RingCase{4, 0.5}, RingCase{8, -0.2},
                      RingCase{8, 0.05}, RingCase{8, 0.5}),
    [](const auto& info) {
        // The ring's depth, and when the beep is made, in ms.
        return std::to_string(info.param.ring) + "_buffers_at_" +
               ostavel::testing::number_name(std::lround(info.param.beep_at * 1000)) + "_ms";
    });

TEST(SpeakerStream, OnAPlayingDeviceAChangeIsHeardTheRingAndOneBufferLater) {
    // Beeps made at moments all round a callback: each is heard equally late, and no later than
    // the ring (two buffers) and eight milliseconds and a half.
    std::vector<Step> steps;
    for (int i = 0; i < 24; ++i) {
        const double at = 0.5 + 0.3 * i + 0.000437 * i;
        steps.push_back({at, 1000.0});
        steps.push_back({at + 0.1, 0.0});
    }
    const auto heard = play(steps, 8.0);
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 24u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const double late = static_cast<double>(found[i].first) - sample_of(steps[2 * i].at);
        EXPECT_GE(late, 2 * 512.0) << i;
        EXPECT_LE(late, 2 * 512.0 + 408.0) << i;
    }
}

// Cards keep their clocks within a few hundredths of a percent of ours: followed between the
// notes, as a silence allows it without losing its length. A card far off (1 %) is caught up
// with at each silence longer than any the game times.
struct DriftCase {
    double speed;
    double every_seconds;
};

class StreamDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(StreamDrift, FollowsACardWhoseClockRunsFastOrSlow) {
    const auto [speed, every] = GetParam();
    std::vector<Step> steps;
    for (int i = 0; i < 60; ++i) {
        steps.push_back({0.5 + every * i, 1000.0});
        steps.push_back({0.6 + every * i, 0.0});
    }
    const double seconds = 0.5 + every * 60;
    const Timing timing{512, 2, speed, 0.0};
    const auto heard = play(steps, seconds * speed, timing);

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

INSTANTIATE_TEST_SUITE_P(CardClocks, StreamDrift,
                         ::testing::Values(DriftCase{0.9998, 2.0}, DriftCase{1.0002, 2.0},
                                           DriftCase{0.99, 4.0}, DriftCase{1.01, 4.0}),
                         [](const auto& info) {
                             // The card's speed in tenths of a thousandth of the rate it claims.
                             return std::to_string(std::lround(info.param.speed * 10000)) +
                                    "_per_10000";
                         });

// The audio thread held up for most of a buffer just after the device's first callback: the
// pause looks like the card's pace, and the rest of the ring's burst comes after it. A beep
// begun meanwhile is placed where the whole burst puts it, and keeps its lengths.
TEST(SpeakerStream, ABurstHeldUpByABusyMachineMovesNoLength) {
    Timing stalled{512, 4, 1.0, 0.0};
    stalled.stalled_callback = 1;
    stalled.stall_seconds = 0.008;
    const auto heard =
        play({{0.005, timer_pitch(440)}, {0.105, timer_pitch(280)}, {0.255, 0.0}}, 1.0, stalled);
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 1u);
    const auto change =
        testing::pitch_change(heard, found[0], timer_pitch(440), timer_pitch(280), rate);
    ASSERT_TRUE(change);
    EXPECT_NEAR(*change - static_cast<double>(found[0].first), 4800.0, 2.0);
    EXPECT_NEAR(static_cast<double>(found[0].length()), 12000 + ramp / 2.0, ramp / 2.0 + 1);
}

TEST(SpeakerStream, ChangesMadeBeforeTheDeviceOpenedAreHeardWholeAndLate) {
    // A beep over before the first callback is heard all the same, whole.
    const auto over = play({{-0.3, 1000.0}, {-0.2, 0.0}}, 0.5);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(beeps(over), {4800}));

    // A note still sounding is heard from its start until its own end.
    const auto sounding = play({{-0.3, 1000.0}, {0.2, 0.0}}, 1.0);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(beeps(sounding), {24000}));
}

TEST(SpeakerStream, ChangesThatWaitedForTheDeviceKeepEveryDistance) {
    // A beep and a note made while the device was opened again: the beep over 10 ms before the
    // first callback, the note begun before it and ended after. Then a beep long after.
    const std::vector<Step> steps{{-0.060, 1000.0}, {-0.010, 0.0},  {-0.005, 500.0},
                                  {0.150, 0.0},     {0.500, 800.0}, {0.600, 0.0}};
    const auto heard = play(steps, 1.0);

    // Each note and each gap keeps its length, the whole sequence late by the same amount.
    const auto found = beeps(heard);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(found, {2400, 7440, 4800}));
    EXPECT_NEAR(static_cast<double>(found[1].first - found[0].first), 0.055 * rate, 1.0);
    EXPECT_NEAR(static_cast<double>(found[2].first - found[0].first), 0.560 * rate, 1.0);
}

TEST(SpeakerStream, TheDelayOfASlowOpeningLastsUntilALongSilence) {
    // A device that took a second to open: the beeps made meanwhile and those right after keep
    // their distances (the ritual's beep, silent pause and beep), late by the second. After a
    // silence longer than any the game times, the next beep is heard without it.
    const std::vector<Step> steps{{-1.0, 1000.0}, {1.0, 0.0},    {3.0, 1000.0},
                                  {5.0, 0.0},     {9.0, 1000.0}, {9.1, 0.0}};
    const auto heard = play(steps, 10.5);
    const auto found = beeps(heard);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(found, {96000, 96000, 4800}));
    EXPECT_NEAR(static_cast<double>(found[1].first - found[0].first), 4.0 * rate, 1.0);
    const double late_first = static_cast<double>(found[0].first) - sample_of(-1.0);
    EXPECT_GE(late_first, 1.0 * rate);
    EXPECT_LE(late_first, 1.0 * rate + 4 * 512);
    const double late_last = static_cast<double>(found[2].first) - sample_of(9.0);
    EXPECT_LE(late_last, 3 * 512.0);
}

TEST(SpeakerStream, ChangesWaitingLongerThanTheLongestWaitAreCutToIt) {
    // A note begun 3.5 s before the first callback, ended 100 ms after it: heard late by no more
    // than 3 s, its start cut instead.
    const auto heard = play({{-3.5, 1000.0}, {0.1, 0.0}}, 4.0);
    const auto found = beeps(heard);
    ASSERT_EQ(found.size(), 1u);
    const double end = static_cast<double>(found[0].end);
    EXPECT_GE(end, sample_of(0.1) + 3.0 * rate);
    EXPECT_LE(end, sample_of(0.1) + 3.0 * rate + 4 * 512 + ramp);
    EXPECT_LT(static_cast<double>(found[0].length()), 3.6 * rate - 100);
}

struct HushCase {
    const char* name;
    std::vector<Step> steps;
    // What is heard of the note, in samples, before its fade.
    double heard;
};

class Hushes : public ::testing::TestWithParam<HushCase> {};

// The end's hush silences the note where it is, at the moment it came, as the note's own stop
// would have; what was made before it plays, even while the device was still opening, and
// nothing made after it sounds.
TEST_P(Hushes, SilenceTheNoteAtTheirMomentAndNothingAfterThem) {
    StreamSignals signals;
    const auto heard = play(GetParam().steps, 3.0, {}, &signals);
    ASSERT_NO_FATAL_FAILURE(expect_beep_lengths(beeps(heard), {GetParam().heard}));
    EXPECT_TRUE(signals.heard_out());
}

INSTANTIATE_TEST_SUITE_P(
    Stream, Hushes,
    ::testing::Values(
        // 200 ms of a note, then a note made as the program ends.
        HushCase{"DuringANote", {{0.1, 1000.0}, {0.3, hush}, {0.3005, 1500.0}}, 9600.0},
        // A note made a second before the device's first callback, hushed 400 ms later.
        HushCase{"WhileTheDeviceOpens", {{-1.0, 1000.0}, {-0.6, hush}}, 19200.0},
        // A beep over before the end: heard whole, and nothing more.
        HushCase{"AfterTheNote", {{0.1, 1000.0}, {0.2, 0.0}, {0.25, hush}, {0.26, 440.0}}, 4800.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A device whose ring someone else filled, in part or whole, before the stream's first callback
// (SDL writes silence while the device is paused) starts with a shorter burst than its ring: the
// sound is heard out only after the least ring the stream was given, or the burst if deeper.
struct HiddenRing {
    const char* name;
    int burst; // callbacks at once at the start, the last of them waiting for room
    std::chrono::milliseconds least_ring;
    int silent_renders_to_hear_out;
};

class StreamHiddenRing : public ::testing::TestWithParam<HiddenRing> {};

TEST_P(StreamHiddenRing, TheEndWaitsForTheRingItCannotSee) {
    const auto& ring = GetParam();
    StreamSignals signals;
    ChangeQueue changes;
    SpeakerStream stream(rate, 512, signals, ring.least_ring);
    std::vector<std::int16_t> buffer(512);
    double now = 0.0;
    for (int i = 0; i < ring.burst; ++i)
        stream.render(buffer, clock_at(1e-5 * i), changes);
    const auto render = [&] {
        now += 512.0 / rate;
        stream.render(buffer, clock_at(now), changes);
    };
    changes.push({clock_at(now), 1000.0});
    for (int i = 0; i < 10; ++i)
        render();
    ASSERT_GT(testing::peak_of(std::span{buffer}), square_wave_peak - 1);
    changes.push({clock_at(now), 0.0});
    // The stop is placed a little ahead and fades; from the first render of exact silence on,
    // each is counted until the sound is heard out.
    int silent = 0;
    for (int renders = 0; !signals.heard_out() && renders < 100; ++renders) {
        render();
        if (testing::peak_of(std::span{buffer}) == 0)
            ++silent;
    }
    EXPECT_EQ(silent, ring.silent_renders_to_hear_out);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, StreamHiddenRing,
    // 100 ms is 9.4 buffers of 512 samples at 48 kHz: ten, and one more.
    ::testing::Values(HiddenRing{"a ring of four seen whole", 4, 0ms, 5},
                      HiddenRing{"a hidden ring with no least counts the burst alone", 1, 0ms, 2},
                      HiddenRing{"the same with 100 ms at least", 1, 100ms, 11},
                      HiddenRing{"a ring of four seen whole with 100 ms at least", 4, 100ms, 11},
                      HiddenRing{"a ring of twelve deeper than the least", 12, 100ms, 13}),
    [](const auto& info) { return ostavel::testing::case_name(info.param.name); });

TEST(SpeakerStream, TheSoundIsHeardOutOnlyWhenNothingIsLeftToPlay) {
    // A device that opened a second after a beep was made: that beep and the next, made soon
    // after, are heard a second late. While the next waits its turn, the silence rendered before
    // it does not make it heard.
    const std::vector<Step> steps{{-1.0, 1000.0}, {-0.9, 0.0}, {0.2, 1000.0}, {0.3, 0.0}};
    StreamSignals signals;
    ASSERT_EQ(beeps(play(steps, 0.8, {}, &signals)).size(), 1u);
    EXPECT_FALSE(signals.heard_out());
    ASSERT_EQ(beeps(play(steps, 1.5, {}, &signals)).size(), 2u);
    EXPECT_TRUE(signals.heard_out());
}

// A stream rendered one buffer at a time, each when the clock says.
struct RenderedByHand {
    StreamSignals signals;
    ChangeQueue changes;
    SpeakerStream stream{rate, 512, signals};
    std::vector<std::int16_t> buffer = std::vector<std::int16_t>(512);
    double now = 0.0;

    void render() {
        stream.render(buffer, clock_at(now), changes);
        now += 512.0 / rate;
    }
};

TEST(SpeakerStream, AHushOnASilentStreamLeavesItHeardOut) {
    // The end of a game that made its last sound a while before: nothing is to be heard, and the
    // end need not wait for a silence to go through the device.
    RenderedByHand card;
    card.changes.push({clock_at(card.now), 1000.0});
    card.changes.push({clock_at(card.now + 0.05), 0.0});
    for (int i = 0; i < 40; ++i)
        card.render();
    ASSERT_TRUE(card.signals.heard_out());
    card.signals.hush(clock_at(card.now));
    card.render();
    EXPECT_TRUE(card.signals.heard_out());
    EXPECT_EQ(std::count(card.buffer.begin(), card.buffer.end(), 0), 512);
}

TEST(SpeakerStream, TellsWhetherAnyRenderSinceAMarkWasBusy) {
    RenderedByHand card;
    auto& changes = card.changes;
    auto& stream = card.stream;
    const auto render = [&card] { card.render(); };

    auto mark = stream.renders_begun();
    render();
    EXPECT_FALSE(stream.busy_since(mark));

    changes.push({clock_at(card.now), 1000.0});
    changes.push({clock_at(card.now + 0.001), 0.0});
    for (int i = 0; i < 6; ++i)
        render();
    EXPECT_TRUE(stream.busy_since(mark)); // the beep sounded since the mark, and is over
    mark = stream.renders_begun();
    render();
    EXPECT_FALSE(stream.busy_since(mark));

    // Even a silence taken counts as something happening.
    changes.push({clock_at(card.now), 0.0});
    render();
    EXPECT_TRUE(stream.busy_since(mark));
}

TEST(SpeakerStream, AFullQueueKeepsTheLastState) {
    for (const double last : {0.0, timer_pitch(1000)}) {
        ChangeQueue changes;
        for (int i = 0; i < 1000; ++i)
            changes.push({clock_at(0.0), i % 2 == 0 ? timer_pitch(440) : 0.0});
        changes.push({clock_at(0.0), last});
        StreamSignals signals;
        SpeakerStream stream(rate, 512, signals);
        std::vector<std::int16_t> heard(48 * 512);
        for (std::size_t done = 0; done < heard.size(); done += 512)
            stream.render(std::span{heard}.subspan(done, 512), clock_at(done / double(rate)),
                          changes);

        const std::span all{heard};
        if (last == 0.0)
            EXPECT_FALSE(sounding_extent(all.subspan(4000)));
        else
            EXPECT_NEAR(measured_hertz(all.subspan(4000), rate), last, 1.0);
    }
}

TEST(SpeakerStream, TellsWhenEveryChangeHasBeenHeardOut) {
    RenderedByHand card;
    auto& changes = card.changes;
    auto& stream = card.stream;
    const auto render = [&card] { card.render(); };

    changes.push({clock_at(card.now), 1000.0});
    const auto after_tone = stream.renders_begun();
    for (int i = 0; i < 20; ++i)
        render();
    EXPECT_FALSE(stream.quiet_since(after_tone)); // still sounding

    changes.push({clock_at(card.now), 0.0});
    const auto after_stop = stream.renders_begun();
    EXPECT_FALSE(stream.quiet_since(after_stop)); // not yet taken
    render();
    EXPECT_FALSE(stream.quiet_since(after_stop)); // placed ahead, not yet reached
    for (int i = 0; i < 5; ++i)
        render();
    EXPECT_TRUE(stream.quiet_since(after_stop));
    EXPECT_EQ(std::count(card.buffer.begin(), card.buffer.end(), 0), 512);
}

} // namespace
} // namespace ostavel::devices
