#pragma once

#include "devices/devices.h"
#include "devices/windows/native_handle.h"

#include <chrono>
#include <optional>

namespace ostavel::devices {

// A point on the monotonic clock (the performance counter), which no change of the wall clock
// moves.
using MonotonicTime = std::chrono::nanoseconds;

MonotonicTime monotonic_now();

// Waits until `input` is signalled (a console's input buffer is while it holds any event) or the
// deadline passes; with no deadline for as long as it takes, and with no input only until the
// deadline. The deadline is kept by a high-resolution waitable timer where Windows has one (10
// version 1803 and later), else by a timer with the system's timer period at 1 ms for the wait.
// True when `input` is signalled.
bool wait_for_input(NativeHandle input, std::optional<MonotonicTime> deadline);

// What a pause keeps an eye on: keys typed while the game waits.
class PauseWatch {
public:
    virtual ~PauseWatch() = default;

    // The handle to wait on while a pause lasts; nullptr for none.
    virtual NativeHandle waitable() const = 0;
    // Called as a pause begins and whenever the handle is signalled during it; may end the
    // program. It must take what signalled the handle, or the pause would wake again at once.
    virtual void look() = 0;
};

// The monotonic clock: a pause waits on a timer until its deadline (0% CPU; keys do not move
// it), and the wall clock gives the seconds.
//
// Pauses that follow one another with next to nothing between them, as the notes of a tune do,
// keep to one timeline: each ends its length after the deadline of the one before, so the small
// lateness of every wake-up does not add up over a run of them.
class WindowsClock final : public Clock {
public:
    // Less than this between the end of one pause and the start of the next keeps the rhythm;
    // a pause after a key press, or after any real wait, starts afresh.
    static constexpr std::chrono::milliseconds rhythm_gap{5};

    explicit WindowsClock(PauseWatch* watch = nullptr) : watch_(watch) {}

    void wait(std::chrono::milliseconds length) override;
    std::int64_t seconds_since_epoch() override;

private:
    MonotonicTime deadline_after(std::chrono::milliseconds length);

    PauseWatch* watch_;
    std::optional<MonotonicTime> last_deadline_;
};

} // namespace ostavel::devices
