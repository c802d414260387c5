#pragma once

#include "devices/devices.h"
#include "devices/monotonic_time.h"
#include "devices/pause_timeline.h"
#include "devices/windows/native_handle.h"

#include <chrono>
#include <optional>

namespace ostavel::devices {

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
// it), and the wall clock gives the seconds. Pauses keep to the game's own timeline, which
// starts afresh whenever `player_waits` (the keyboard's count) has grown; with none, only after
// a stall.
class WindowsClock final : public Clock {
public:
    explicit WindowsClock(PauseWatch* watch = nullptr, PlayerWaits player_waits = nullptr)
        : watch_(watch), timeline_(player_waits) {}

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
