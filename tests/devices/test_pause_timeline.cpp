// The pauses' timeline: which pauses and speaker changes keep to the one before them, on the
// terminal's short rhythm and on the page's, which lasts until the game waits for the player.
#include "devices/pause_timeline.h"
#include "testing/case_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;

// One call on the timeline, at `now` ms: a pause of `length` ms (its deadline expected), a
// change of the speaker (its stamp expected), the game's time (expected), or the rhythm broken.
struct Step {
    enum Kind { pause, change, time, broken } kind;
    int now;
    int length = 0;
    int expected = 0;
};

struct TimelineCase {
    const char* description;
    bool page_rhythm; // the page's clock: the rhythm lasts until it is broken
    std::vector<Step> steps;
};

void PrintTo(const TimelineCase& c, std::ostream* out) {
    *out << c.description;
}

constexpr auto ms(int count) {
    return MonotonicTime{std::chrono::milliseconds{count}};
}

const TimelineCase timeline_cases[] = {
    {"pauses within 5 ms of the deadline before follow on it",
     false,
     {{Step::pause, 0, 100, 100}, {Step::pause, 103, 150, 250}, {Step::pause, 252, 250, 500}}},
    {"a pause 5 ms or more after the deadline before starts afresh",
     false,
     {{Step::pause, 0, 100, 100}, {Step::pause, 105, 100, 205}}},
    {"the game's time is the deadline just past, or now",
     false,
     {{Step::pause, 0, 100, 100},
      {Step::time, 99, 0, 99},
      {Step::time, 102, 0, 100},
      {Step::time, 106, 0, 106}}},
    {"a note's change is stamped with the deadline it follows",
     false,
     {{Step::change, 10, 0, 10}, {Step::pause, 12, 100, 110}, {Step::change, 111, 0, 110}}},
    {"a pause just after a change is timed from the change's stamp",
     false,
     {{Step::change, 10, 0, 10},
      {Step::pause, 14, 100, 110},
      {Step::change, 113, 0, 110},
      {Step::pause, 115, 150, 260}}},
    {"a pause long after a change starts afresh",
     false,
     {{Step::change, 10, 0, 10}, {Step::pause, 16, 100, 116}}},
    {"a change made during a pause cut short is stamped now",
     false,
     {{Step::pause, 0, 2000, 2000}, {Step::change, 700, 0, 700}}},
    {"on the page a late wake-up and slow writing keep the rhythm",
     true,
     {{Step::change, 10, 0, 10},
      {Step::pause, 40, 100, 110},
      {Step::change, 160, 0, 110},
      {Step::pause, 161, 2000, 2110},
      {Step::pause, 2190, 2000, 4110},
      {Step::change, 4200, 0, 4110}}},
    {"on the page a wait for the player starts afresh",
     true,
     {{Step::pause, 0, 100, 100},
      {Step::change, 101, 0, 100},
      {Step::broken, 101},
      {Step::change, 102, 0, 102},
      {Step::broken, 102},
      {Step::pause, 103, 100, 203}}},
};

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, KeepsTheRhythm) {
    const auto& c = GetParam();
    PauseTimeline timeline =
        c.page_rhythm ? PauseTimeline{std::chrono::nanoseconds::max()} : PauseTimeline{};
    for (const auto& step : c.steps) {
        const std::string at = "at " + std::to_string(step.now) + " ms";
        switch (step.kind) {
            case Step::pause:
                EXPECT_EQ(
                    timeline.deadline_after(ms(step.now), std::chrono::milliseconds{step.length}),
                    ms(step.expected))
                    << "the deadline of a pause " << at;
                break;
            case Step::change:
                EXPECT_EQ(timeline.stamp_change(ms(step.now)), ms(step.expected))
                    << "the stamp of a change " << at;
                break;
            case Step::time:
                EXPECT_EQ(timeline.game_time(ms(step.now)), ms(step.expected))
                    << "the game's time " << at;
                break;
            case Step::broken:
                timeline.break_rhythm();
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pauses, Timeline, ::testing::ValuesIn(timeline_cases),
                         [](const auto& info) {
                             return testing::case_name(info.param.description);
                         });

} // namespace
} // namespace ostavel::devices
