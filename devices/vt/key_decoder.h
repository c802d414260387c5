#pragma once

#include "devices/devices.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace ostavel::devices {

// Turns the bytes a terminal sends into the key codes of the DOS keyboard: printable ASCII as
// itself, Enter 13, Backspace 8, Esc 27, Ctrl-C 3 and the other control keys as themselves, an
// extended key as 0 and then its scan code. Escape sequences are taken whole by the ECMA-48
// grammar, however the bytes are split, so nothing of one turns into typed characters.
//
// A lone Esc cannot be told from the start of a sequence until a little time has passed with
// nothing after it; the decoder does not keep time, so its owner calls escape_timed_out().
class KeyDecoder {
public:
    // `erase` is the terminal's own erase character; it reads as Backspace, as DEL and Ctrl-H do.
    explicit KeyDecoder(std::uint8_t erase = 127);

    void feed(std::uint8_t byte);
    // An Esc (or Esc Esc) waits to learn whether a sequence follows it.
    bool awaiting_escape() const;
    // Nothing followed the Esc: it is the Esc key.
    void escape_timed_out();
    // No byte will come again: a lone Esc is the Esc key, a sequence cut short is dropped.
    void input_ended();

    bool has_key() const { return !keys_.empty(); }
    // The oldest key code not yet taken; only when has_key().
    std::uint8_t take_key();
    // Whether a Ctrl-C waits among the keys not yet taken.
    bool interrupt_waiting() const;

    // Takes the next cursor-position report (ESC [ row ; column R) as a reply instead of a key,
    // until the reply comes or stop_expecting_report() is called.
    void expect_position_report();
    void stop_expecting_report() { expecting_report_ = false; }
    // The parameters of the reply ("12;1"), once it has come.
    std::optional<std::string> take_position_report();

private:
    enum class State {
        ground,
        escape,           // after ESC
        escape_escape,    // after ESC ESC: the second ESC begins an Alt-modified key
        csi,              // ESC [ parameters, intermediates, then a final byte
        ss3,              // ESC O, then one final byte (parameters tolerated)
        string,           // OSC, DCS, SOS, PM or APC, up to BEL or ST
        string_escape,    // an ESC inside a string: ST when a backslash follows
        console_function, // ESC [ [, then a letter: F1 to F5 on the Linux console
        mouse,            // the three raw bytes of an old-style mouse report
    };

    void ground(std::uint8_t byte);
    void escape(std::uint8_t byte, bool alt);
    void sequence(std::uint8_t byte);
    void string(std::uint8_t byte);
    void string_escape(std::uint8_t byte);
    void finish_csi(std::uint8_t final_byte);
    void finish_ss3(std::uint8_t final_byte);
    void begin_sequence(State state, bool alt);
    void push(std::uint8_t key) { keys_.push_back(key); }
    void push_extended(std::uint8_t scan_code);

    std::uint8_t erase_;
    State state_ = State::ground;
    bool after_carriage_return_ = false;
    // The sequence under way came after ESC ESC, so it is an Alt-modified key.
    bool alt_ = false;
    std::string parameters_;
    // Longer parameter strings are still consumed but name no key.
    bool overlong_ = false;
    bool has_intermediates_ = false;
    int mouse_bytes_left_ = 0;
    bool expecting_report_ = false;
    std::optional<std::string> report_;
    std::deque<std::uint8_t> keys_;
};

} // namespace ostavel::devices
