#pragma once

// The terminal itself: its raw mode, its size, its character encoding, writing to it, and the
// signals that must give it back as it was found on every way out of the program.

#include "devices/program_end.h"
#include "devices/terminal/screen_output.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostavel::devices {

// The encoding of the locale the program runs in (LC_ALL, LC_CTYPE, LANG). The process's own
// locale is left as it was.
Encoding locale_encoding();

// The parameters of a cursor-position report ("12;1"); nothing when they are not two numbers.
std::optional<CursorPosition> parse_position_report(std::string_view parameters);

// Ends the process at once as `end` says, after giving the terminal back: by its signal's default
// action (status 128 + its number in a shell), or with its status. No destructor runs. Needs no
// TerminalSession.
[[noreturn]] void end_process(ProgramEnd end);

// What every sudden end of the program does once the terminal is given back: an end by a
// signal (end_process or a signal from outside) and an end for a screen that cannot be
// written. It runs in a signal handler, so it must be async-signal-safe; the speaker fades its
// note out there. One at a time; none by default.
void on_sudden_end(void (*last_words)());

// The terminal on standard input in raw mode for as long as this lives: no echo, no line
// buffering, no signal keys, no flow control, no translation of CR; output processing stays on.
// While it lives, the signals that end or stop the program give the terminal back first, and
// SIGCONT puts raw mode back (and notes, for continued_after_stop, that the screen may have
// changed). One at a time.
class TerminalSession {
public:
    explicit TerminalSession(int input_fd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The terminal's own erase key (DEL when there is no terminal).
    std::uint8_t erase_character() const { return erase_; }
    // Gives the terminal back now; the destructor does it too.
    void restore();

private:
    std::uint8_t erase_ = 127;
};

} // namespace ostavel::devices
