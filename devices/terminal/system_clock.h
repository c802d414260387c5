#pragma once

#include "devices/devices.h"
#include "devices/monotonic_time.h"
#include "devices/pause_timeline.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string_view>

namespace ostavel::devices {

// What a wait calls after each signal that interrupts it: a signal may have changed what the
// program must look at (the screen, after a resize or a stop). It returns whether the wait ends
// there; otherwise the wait goes on.
using AfterSignal = std::function<bool()>;

// Holds back in this thread, while it lives, the signals whose handlers note something a waiting
// game must look at: a continue after a stop, a resized window. A wait looks at what they noted
// and then waits with them let through, in one step (ppoll's and pselect's mask): one that came
// between the look and the wait would otherwise be seen only at the next key.
class NoticesHeld {
public:
    NoticesHeld();
    ~NoticesHeld();
    NoticesHeld(const NoticesHeld&) = delete;
    NoticesHeld& operator=(const NoticesHeld&) = delete;

    // The mask to wait with: the thread's own, with the held signals let through.
    const sigset_t* while_waiting() const { return &while_waiting_; }

private:
    sigset_t before_{};
    sigset_t while_waiting_{};
};

// Waits until `fd` has input (or its end, or an error) or the deadline passes; with no deadline
// for as long as it takes. A signal does not cut the wait short, unless `after_signal` says to;
// `after_signal` is also called as the wait begins, for what a signal noted before it. True when
// `fd` is ready.
bool wait_for_input(int fd, std::optional<MonotonicTime> deadline,
                    const AfterSignal& after_signal = {});

// Sleeps until the deadline, whatever signals come meanwhile.
void sleep_until(MonotonicTime deadline);

enum class Ready { output, input, after_signal };

// Waits until `output_fd` takes output again (or has an error), or `input_fd` has input (or its
// end); -1 for no input to watch. A signal does not cut the wait short, unless `after_signal`
// says to.
Ready wait_until_writable(int output_fd, int input_fd = -1, const AfterSignal& after_signal = {});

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
// move it), and the wall clock gives the seconds. Pauses and sounds keep to the game's own
// timeline, which starts afresh whenever `player_waits` (the keyboard's count) has grown; with
// none, only after a stall.
class SystemClock final : public Clock {
public:
    explicit SystemClock(PauseWatch* watch = nullptr, PlayerWaits player_waits = nullptr)
        : watch_(watch), timeline_(player_waits) {}
    ~SystemClock() override;
    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    void wait(std::chrono::milliseconds length) override;
    std::int64_t seconds_since_epoch() override;

    // The game's own time for a sound made now (see PauseTimeline): a wake-up a little late, or
    // a busy machine between a note's start and its pause, then lengthens no note.
    MonotonicTime game_time() { return timeline_.game_time(); }

private:
    PauseWatch* watch_;
    ClockTimeline timeline_;
};

} // namespace ostavel::devices
