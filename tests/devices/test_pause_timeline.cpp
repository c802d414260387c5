// The game's own time, on a clock moved by hand: what each sound is stamped with and when each
// pause ends, however late the machine runs the game between them.

#include "devices/pause_timeline.h"

#include "testing/case_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ostavel::devices {
namespace {

// One thing the game does, `at` milliseconds into the run, and the time the timeline gives it in
// milliseconds: a sound's stamp, a pause's deadline. A key is a wait for the player.
struct Step {
    enum class Kind { sound, pause, key };
    Kind kind;
    // A double, so that a step can fall between whole milliseconds, such as 1599.9, just short of
    // a limit.
    double at = 0;
    int length = 0;
    double expected = 0;
};

Step sound(double at, double expected) {
    return {Step::Kind::sound, at, 0, expected};
}
Step pause(double at, int length, double expected) {
    return {Step::Kind::pause, at, length, expected};
}
// The time, length and expected value stay 0 and are not read, since a key only raises the count
// of waits.
Step key() {
    return {Step::Kind::key};
}

struct TimelineCase {
    const char* name;
    std::vector<Step> steps;
};

// gtest finds this by argument-dependent lookup and prints the case's name on a failure, so it has
// to stay in the namespace of TimelineCase.
void PrintTo(const TimelineCase& c, std::ostream* out) {
    *out << c.name;
}

// Times and expected values both go through this one conversion, so a fraction of a millisecond
// can't fail an exact comparison through different rounding.
MonotonicTime ms(double value) {
    return std::chrono::duration_cast<MonotonicTime>(
        std::chrono::duration<double, std::milli>(value));
}

class GameTime : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(GameTime, KeepsEachLengthTheGameAsked) {
    PauseTimeline timeline;
    // A running count passed with each call, not a flag: a wait shows as a count different from
    // the one in the call before.
    std::uint64_t waits = 0;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        switch (step.kind) {
            case Step::Kind::key:
                ++waits;
                break;
            case Step::Kind::sound:
                EXPECT_EQ(timeline.game_time(ms(step.at), waits), ms(step.expected))
                    << "step " << i;
                break;
            case Step::Kind::pause:
                EXPECT_EQ(timeline.deadline_after(ms(step.at),
                                                  std::chrono::milliseconds{step.length}, waits),
                          ms(step.expected))
                    << "step " << i;
                break;
        }
    }
}

// The result depends on how far a step lags behind the last stamp or deadline. A pause at 1004
// after a sound stamped 1000 ends at 1000 + 500 = 1500. A lag below 250 ms is absorbed: with 1350
// as the last stamp, a pause at 1599.9 still counts from 1350 and ends at 1450, while a sound at
// 1700 is 250 past 1450 and keeps its own time. A changed count of waits drops the old time even
// when the lag is 1 ms, as with 1101 after 1100.
const TimelineCase timeline_cases[] = {
    {"the first sound is stamped when it is made", {sound(1000, 1000)}},
    {"a pause begun late after its note's start ends its length after the start",
     {key(), sound(1000, 1000), pause(1004, 500, 1500), sound(1500.2, 1500)}},
    {"a stall of 100 ms between a note's start and its pause lengthens nothing",
     {sound(1000, 1000), pause(1100, 100, 1100), sound(1100.1, 1100), pause(1100.2, 150, 1250),
      sound(1251, 1250)}},
    {"a sound made 20 ms after its pause should have ended is stamped with that end",
     {pause(1000, 100, 1100), sound(1120, 1100)}},
    {"a browser's late timers and slow writing keep the rhythm of a tune",
     {sound(10, 10), pause(40, 100, 110), sound(160, 110), pause(161, 2000, 2110),
      pause(2190, 2000, 4110), sound(4200, 4110)}},
    {"pauses in a row keep to one timeline",
     {pause(1000, 100, 1100), pause(1101, 100, 1200), pause(1203, 100, 1300)}},
    {"a wait for the player starts afresh however soon it ends",
     {pause(1000, 100, 1100), key(), sound(1101, 1101), pause(1102, 250, 1351)}},
    {"a wait for the player during a note starts its pause afresh",
     {sound(1000, 1000), key(), pause(1300, 100, 1400)}},
    {"a stop of the longest stall or more starts afresh",
     {pause(1000, 100, 1100), sound(1350, 1350), pause(1599.9, 100, 1450), sound(1700, 1700),
      pause(1950, 100, 2050)}},
    {"Ctrl-C's beep and the beep of its key to press are one sound",
     {key(), sound(1000, 1000), pause(1002, 100, 1100), sound(1101, 1100), sound(1108, 1100),
      pause(1109, 250, 1350), sound(1352, 1350)}},
};

INSTANTIATE_TEST_SUITE_P(Table, GameTime, ::testing::ValuesIn(timeline_cases),
                         [](const auto& info) { return testing::case_name(info.param.name); });

} // namespace
} // namespace ostavel::devices
