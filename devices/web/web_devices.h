#pragma once

#include "devices/devices.h"
#include "devices/monotonic_time.h"
#include "devices/pause_timeline.h"
#include "devices/vt/decoded_keyboard.h"

#include <cstdint>
#include <optional>

namespace ostavel::devices {

// The keys of the terminal in the page, a keyboard like a terminal's. A person types into the
// page; there is no script to keep apart. xterm.js hands over each key press (or paste) whole, so
// an Esc alone in one is the Esc key: no waiting to see whether a sequence follows.
class WebKeyboard final : public DecodedKeyboard {
public:
    WebKeyboard() : DecodedKeyboard(true, KeyDecoder{}) {}

private:
    // Gives the page back until it holds a key or the deadline passes, then takes every key it
    // holds.
    bool take_input(std::optional<MonotonicTime> deadline) override;
    bool one_take_drains() const override { return true; }
};

// Pauses on the browser's timers, giving the page back while they last; the seconds from Date.
// The page's steady clock is its performance.now(), which the page's speaker places each change
// by.
class WebClock final : public Clock {
public:
    explicit WebClock(WebKeyboard& keyboard)
        : keyboard_(keyboard), timeline_(&keyboard.waits_for_keys()) {}

    // Keys typed meanwhile wait for the next prompt, except Ctrl-C, which ends the game at once,
    // as an interrupted program ends on a terminal: it throws the ProgramEnd of SIGINT. (The
    // page's console then silences the speaker.)
    void wait(std::chrono::milliseconds length) override;
    std::int64_t seconds_since_epoch() override;

    // The game's own time for a change of the speaker made now, in milliseconds of
    // performance.now() (see PauseTimeline): the deadline of the pause the change follows, so
    // that a timer that fires late does not lengthen the note before it.
    double stamp_change();

private:
    void stop_if_interrupted();

    WebKeyboard& keyboard_;
    // A browser's timers fire a millisecond or more late (tens on a busy machine), and its clock
    // may read to the millisecond only: the pauses and notes between two waits for the player
    // keep to one timeline through both.
    ClockTimeline timeline_;
};

// The speaker as a Web Audio oscillator, at the pitch the interval timer makes; each change
// carries the game's own time, which the page places on the audio's timeline.
class WebSpeaker final : public Speaker {
public:
    explicit WebSpeaker(WebClock& clock) : clock_(clock) {}

    void sound(std::int16_t hertz) override;
    void silence() override;

private:
    WebClock& clock_;
};

} // namespace ostavel::devices
