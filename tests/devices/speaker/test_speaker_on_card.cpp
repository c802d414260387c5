// The speaker on a sound card that plays in real time (the virtual card, through SDL's own ALSA
// driver): what a listener hears, note by note, on rings of every depth, after quiet spells that
// close the device, and on devices slow to open and to close.

#include "devices/speaker/sdl_speaker.h"

#include "devices/speaker/square_wave.h"
#include "devices/terminal/system_clock.h"
#include "testing/heard_notes.h"
#include "testing/virtual_card.h"
#include "tests/devices/speaker/heard_expectations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;
using testing::CardInThisProcess;
using testing::HeardSound;
using testing::VirtualCard;

constexpr int rate = 48000;
const int ramp = SquareWave(rate).ramp_samples();

using Part = testing::AskedPart;

// A beep as the game makes one: tone, pause, tone, pause..., quiet, on the game's own clock.
// When it was made, on the monotonic clock in nanoseconds.
class Player {
public:
    explicit Player(std::chrono::milliseconds quiet_spell)
        : speaker([] { return std::chrono::steady_clock::now(); }, quiet_spell,
                  [this] { return SteadyTime{clock.game_time()}; }) {}

    // `stall`: how long the machine keeps the game from running between each sound and its
    // pause.
    std::int64_t beep(const std::vector<Part>& parts,
                      std::chrono::milliseconds stall = std::chrono::milliseconds{0}) {
        const std::int64_t made = monotonic_now().count();
        for (const auto& part : parts) {
            speaker.sound(part.hertz);
            std::this_thread::sleep_for(stall);
            wait(part.length);
        }
        speaker.silence();
        return made;
    }

    // A pause, and how late this thread woke from it: the change made next reaches the speaker
    // that much after its time.
    void wait(std::chrono::milliseconds length) {
        clock.wait(length);
        latest_wake = std::max(latest_wake, monotonic_now() - clock.game_time());
    }

    SystemClock clock;
    SdlSpeaker speaker;
    std::chrono::nanoseconds latest_wake{0};
};

// Plays `play` with a Player of `quiet_spell` on a card of its own and gives what it heard. A
// busy machine can wake the test's own thread from a pause later than the speaker places changes
// ahead of the card: the change made on waking then comes too late to be placed at its time, on
// any card, and the note before it lasts that much longer. Or it can run SDL's thread too late to
// feed the card, which runs dry. Such a play tells nothing of the speaker, and is played again, a
// few times at most.
template <typename Play>
HeardSound heard_on_card(const std::string& name, VirtualCard::Settings settings,
                         std::chrono::milliseconds quiet_spell, Play play) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const CardInThisProcess card(name, settings);
        std::chrono::nanoseconds woke_late{0};
        {
            Player player(quiet_spell);
            play(player);
            woke_late = player.latest_wake;
        }
        auto heard = card.heard();
        const bool fair = woke_late <= SpeakerStream::placement_margin && heard.times_ran_dry == 0;
        if (fair || attempt == attempts)
            return heard;
        std::cout << "The test's thread woke "
                  << std::chrono::duration<double, std::milli>(woke_late).count()
                  << " ms late from a pause, and the card ran dry " << heard.times_ran_dry
                  << " times (a busy machine); playing it again" << std::endl;
    }
}

const std::vector<Part> error_beep{{440, 100ms}, {280, 150ms}};
const std::vector<Part> weaving_beep{{1000, 2000ms}};
const std::vector<Part> festival_note{{328, 500ms}};

void expect_heard_whole(const HeardSound& heard, const std::vector<testing::AskedBeep>& played) {
    testing::expect_heard_whole(heard.samples, played, rate);
}

class OnARing : public ::testing::TestWithParam<int> {};

// The error beep, a festival note and the Weaving's 2000 ms beep, on the device opened at the
// start and then each after a quiet spell that closed it, so that each opens it again.
TEST_P(OnARing, EveryNoteIsHeardWholeAfterTheDeviceClosedForQuiet) {
    const int ring = GetParam();
    const auto heard =
        heard_on_card("ring" + std::to_string(ring), {ring, 0ms, 0ms}, 150ms, [](Player& player) {
            ASSERT_TRUE(player.speaker.wait_until_open());
            player.beep(error_beep);
            for (const auto* beep : {&error_beep, &festival_note, &weaving_beep}) {
                std::this_thread::sleep_for(450ms);
                player.beep(*beep);
            }
            player.wait(100ms);
            player.speaker.close();
        });
    // Told first: a dropout stretches the note it falls in, which is no fault of the note's.
    EXPECT_EQ(heard.times_ran_dry, 0);
    ASSERT_NO_FATAL_FAILURE(
        expect_heard_whole(heard, {error_beep, error_beep, festival_note, weaving_beep}));
    // The device was closed for quiet between the beeps, and opened again for each.
    EXPECT_EQ(heard.openings.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Depths, OnARing, ::testing::Values(2, 4, 8),
                         [](const auto& info) { return std::to_string(info.param) + "_buffers"; });

class AfterAStall : public ::testing::TestWithParam<int> {};

// A machine too busy to run the game for a while between a note's start and its pause (shorter
// than the pause: the game's own time lost there is made up within it) lengthens no note.
TEST_P(AfterAStall, EveryNoteIsHeardWhole) {
    const std::chrono::milliseconds stall{GetParam()};
    const auto heard = heard_on_card("stall" + std::to_string(stall.count()), {4, 0ms, 0ms},
                                     default_quiet_spell, [stall](Player& player) {
                                         ASSERT_TRUE(player.speaker.wait_until_open());
                                         player.beep(error_beep, stall);
                                         std::this_thread::sleep_for(300ms);
                                         player.beep(festival_note, stall);
                                         player.wait(100ms);
                                         player.speaker.close();
                                     });
    EXPECT_EQ(heard.times_ran_dry, 0); // a dropout, told first
    ASSERT_NO_FATAL_FAILURE(expect_heard_whole(heard, {error_beep, festival_note}));
}

INSTANTIATE_TEST_SUITE_P(Stalls, AfterAStall, ::testing::Values(20, 60),
                         [](const auto& info) { return std::to_string(info.param) + "_ms"; });

struct Slowness {
    std::chrono::milliseconds open;
    std::chrono::milliseconds close;
};

class OnASlowDevice : public ::testing::TestWithParam<Slowness> {};

// Beeps made while the device opens (at the start, and again after a quiet spell) and while it
// closes: none is cut, each is late by no more than the device kept it waiting.
TEST_P(OnASlowDevice, NoNoteIsCutAndNoneIsLateByMoreThanTheDeviceTook) {
    const auto [open, close] = GetParam();
    std::vector<std::int64_t> made;
    const auto heard = heard_on_card(
        "slow" + std::to_string(open.count()) + "-" + std::to_string(close.count()),
        {2, open, close}, 150ms, [&, open = open, close = close](Player& player) {
            made.clear();
            std::this_thread::sleep_for(open / 3);
            made.push_back(player.beep(error_beep)); // while the first opening goes on
            player.wait(300ms);
            made.push_back(player.beep(error_beep));
            // Quiet until the device closes (slowly, perhaps), and a beep while it does.
            std::this_thread::sleep_for(450ms + close / 3);
            made.push_back(player.beep(error_beep));
            player.wait(100ms);
            player.speaker.close();
        });
    ASSERT_NO_FATAL_FAILURE(expect_heard_whole(heard, {error_beep, error_beep, error_beep}));
    const auto found = testing::beeps(heard.samples);
    // Late by what the device kept it waiting, no more, as the card's own record tells it (its
    // opening and its closing, and SDL's, which a busy machine makes slower), and the speaker's
    // own latency after it: two buffers of 20 ms for the device to show its pace and confirm it,
    // its ring of two and a buffer, and 8 ms (108 ms), with a little for a busy machine. A beep
    // made soon after keeps the delay of those before it, and with it their rhythm.
    std::int64_t kept_waiting = 0;
    for (std::size_t b = 0; b < found.size(); ++b) {
        const auto first = static_cast<double>(found[b].first);
        const std::int64_t heard_at = heard.time_of(first);
        kept_waiting = std::max(kept_waiting, heard.run_start_of(first) - made[b]);
        const std::int64_t late = heard_at - made[b];
        EXPECT_GE(late, 0) << b;
        EXPECT_LE(late, kept_waiting + std::chrono::nanoseconds{130ms}.count()) << b;
    }
    // And the device kept them waiting for about as long as it was made to, even on a busy
    // machine.
    EXPECT_LE(kept_waiting, std::chrono::nanoseconds{open + close + 500ms}.count());
}

INSTANTIATE_TEST_SUITE_P(Devices, OnASlowDevice,
                         ::testing::Values(Slowness{300ms, 0ms}, Slowness{1000ms, 0ms},
                                           Slowness{0ms, 200ms}),
                         [](const auto& info) {
                             return "open_" + std::to_string(info.param.open.count()) +
                                    "ms_close_" + std::to_string(info.param.close.count()) + "ms";
                         });

// The end by a signal fades the note out where it is, and returns only once the fade has been
// heard: the program may then end, and with it the card, without a click.
TEST(SpeakerOnCard, FadingOutForAnEndWaitsUntilTheFadeIsHeard) {
    const CardInThisProcess card("hush", {4, 0ms, 0ms});
    std::int64_t returned = 0;
    {
        Player player(default_quiet_spell);
        ASSERT_TRUE(player.speaker.wait_until_open());
        player.speaker.sound(1000);
        player.clock.wait(300ms);
        SdlSpeaker::hush_for_exit();
        returned = monotonic_now().count();
        player.speaker.close();
    }
    const auto heard = card.heard();
    const auto found = testing::beeps(heard.samples);
    ASSERT_EQ(found.size(), 1u);
    const auto& note = found[0];
    EXPECT_LE(heard.time_of(static_cast<double>(note.end)), returned);
    // It faded: no step at its end larger than the wave's own edges.
    const std::span all{heard.samples};
    const int edge = testing::largest_step(all.subspan(note.first + 200, 2000));
    EXPECT_LE(testing::largest_step(all.subspan(note.end - ramp - 1, ramp + 2)), edge);
    // Cut where it was when the end came: the note is placed a buffer and a little ahead of its
    // time, and the fade begins with the next buffer rendered.
    EXPECT_GE(note.length(), 280u * 48);
}

// The program's own end during a note: the note fades out where the end came, and end() returns
// once the fade has been heard and the device closed, well within its bounds. Nothing made after
// it sounds.
TEST(SpeakerOnCard, TheEndFadesTheNoteAndEndsTheKeeperWithinItsBounds) {
    const CardInThisProcess card("end", {4, 0ms, 0ms});
    std::int64_t returned = 0;
    std::chrono::steady_clock::duration took{};
    std::chrono::steady_clock::duration sounding{};
    {
        Player player(default_quiet_spell);
        ASSERT_TRUE(player.speaker.wait_until_open());
        const auto sounded = std::chrono::steady_clock::now();
        player.speaker.sound(1000);
        player.clock.wait(300ms);
        const auto begun = std::chrono::steady_clock::now();
        sounding = begun - sounded;
        ASSERT_TRUE(player.speaker.end());
        took = std::chrono::steady_clock::now() - begun;
        returned = monotonic_now().count();
        player.speaker.sound(440); // after the end: never heard
        EXPECT_TRUE(player.speaker.end());
    }
    // Heard out after the ring (taken to be 100 ms deep at least) and one buffer more, then the
    // device closed: a few hundred milliseconds. A second leaves a loaded machine room and still
    // tells an end that waited out its whole bound (3.45 s).
    EXPECT_LT(took, 1s);
    const auto heard = card.heard();
    const auto found = testing::beeps(heard.samples);
    ASSERT_EQ(found.size(), 1u);
    // 300 ms, 14400 samples, and the fade; the end fades the note where it came, so a loaded
    // machine that woke this thread late from the pause lengthens it by as much, and no more.
    const double length = static_cast<double>(found[0].length());
    const double asked = 14400.0 + ramp / 2.0;
    const double until_the_end =
        std::chrono::duration<double>(sounding).count() * rate + ramp / 2.0;
    EXPECT_GE(length, asked - 48.0);
    EXPECT_LE(length, std::max(asked, until_the_end) + 48.0)
        << "the end came " << std::chrono::duration<double, std::milli>(sounding).count()
        << " ms after the note";
    EXPECT_LE(heard.time_of(static_cast<double>(found[0].end)), returned);
    ASSERT_NO_FATAL_FAILURE(testing::expect_faded_end(heard.samples, rate));
}

} // namespace
} // namespace ostavel::devices
