#pragma once

#include "devices/devices.h"
#include "devices/vt/key_decoder.h"

namespace ostavel::devices {

// The keys of the terminal in the page, through the same decoder as a terminal's. xterm.js hands
// over each key press (or paste) whole, so an Esc alone in one is the Esc key: no waiting to see
// whether a sequence follows.
class WebKeyboard final : public Keyboard {
public:
    bool key_available() override;
    bool wait_for_key() override;
    std::optional<std::uint8_t> read_key() override;
    // A person types into the page; there is no script to keep apart.
    bool typed_by_hand() const override { return true; }

    // Takes the keys the page holds now, without waiting; they wait here to be read.
    void take_waiting_input();
    bool interrupt_waiting() const { return decoder_.interrupt_waiting(); }

private:
    KeyDecoder decoder_;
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
