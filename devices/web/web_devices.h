#pragma once

#include "devices/devices.h"
#include "devices/monotonic_time.h"
#include "devices/vt/decoded_keyboard.h"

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

// The speaker as a Web Audio oscillator, at the pitch the interval timer makes.
class WebSpeaker final : public Speaker {
public:
    void sound(std::int16_t hertz) override;
    void silence() override;
};

// Pauses on the browser's timers, giving the page back while they last; the seconds from Date.
class WebClock final : public Clock {
public:
    WebClock(WebKeyboard& keyboard, Speaker& speaker) : keyboard_(keyboard), speaker_(speaker) {}

    // Keys typed meanwhile wait for the next prompt, except Ctrl-C, which ends the game at once
    // with the speaker silenced, as an interrupted program ends on a terminal: it throws the
    // ProgramEnd of SIGINT.
    void wait(std::chrono::milliseconds length) override;
    std::int64_t seconds_since_epoch() override;

private:
    void stop_if_interrupted();

    WebKeyboard& keyboard_;
    Speaker& speaker_;
};

} // namespace ostavel::devices
