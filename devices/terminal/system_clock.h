#pragma once

#include "devices/devices.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace ostavel::devices {

// A point on the monotonic clock, which no change of the wall clock moves.
using MonotonicTime = std::chrono::nanoseconds;

MonotonicTime monotonic_now();

// Waits until `fd` has input (or its end, or an error) or the deadline passes; with no deadline
// for as long as it takes. A signal does not cut the wait short. True when `fd` is ready.
bool wait_for_input(int fd, std::optional<MonotonicTime> deadline);

// Sleeps until the deadline, whatever signals come meanwhile.
void sleep_until(MonotonicTime deadline);

// Waits until `fd` takes output again (or has an error), whatever signals come meanwhile.
void wait_until_writable(int fd);

// What this build's waits are made of, in a few words, so that a test can tell which the build
// took. Each of the files that make the waits (waits_on_*.cpp) says it; the build chooses one when
// it is configured.
std::string_view clock_waits();

// What a pause keeps an eye on: keys typed while the game waits.
class PauseWatch {
public:
    virtual ~PauseWatch() = default;

    // Called as a pause begins; watches until its deadline, or less, and may end the program.
    virtual void watch_until(MonotonicTime deadline) = 0;
};

// The monotonic clock: a pause sleeps until its deadline (0% CPU; signals and keys do not
// move it), and the wall clock gives the seconds.
//
// Pauses that follow one another with next to nothing between them, as the notes of a tune do,
// keep to one timeline: each ends its length after the deadline of the one before, so the
// small lateness of every wake-up does not add up over a run of them.
class SystemClock final : public Clock {
public:
    // Less than this between the end of one pause and the start of the next keeps the rhythm;
    // a pause after a key press, or after any real wait, starts afresh.
    static constexpr std::chrono::milliseconds rhythm_gap{5};

    explicit SystemClock(PauseWatch* watch = nullptr) : watch_(watch) {}

    void wait(std::chrono::milliseconds length) override;
    std::int64_t seconds_since_epoch() override;

    // The game's own time for something done now: the deadline of the pause that has just
    // ended, when this follows it within the rhythm's gap (a wake-up a little late then
    // lengthens nothing timed from it, a note's end among them); otherwise now.
    MonotonicTime game_time() const;

private:
    MonotonicTime deadline_after(std::chrono::milliseconds length);

    PauseWatch* watch_;
    std::optional<MonotonicTime> last_deadline_;
};

} // namespace ostavel::devices
