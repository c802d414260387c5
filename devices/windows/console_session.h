#pragma once

// The Windows console on standard input and output, in the modes the game plays in for as long
// as a ConsoleSession lives, and every way out of the program that does not return from main.
// The console is given back as it was found (its input and output modes, QuickEdit among them,
// and its output code page) on each of them: the normal end, Ctrl-C during a pause, Ctrl-Break,
// the closing of the window, logging off, shutting down, a screen that cannot be written, and a
// crash (an exception nothing handles, or abort()). Only an end from outside that runs nothing
// in the program (taskkill /f, TerminateProcess) leaves the console as the game set it.

#include "devices/devices.h"
#include "devices/terminal/screen_output.h"
#include "devices/windows/native_handle.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostavel::devices {

class DeviceSpeaker;

// How Windows ends a console program interrupted by Ctrl-C or Ctrl-Break or by the closing of its
// window (STATUS_CONTROL_C_EXIT): the status the game ends with in each of those cases.
inline constexpr std::uint32_t interrupted_status = 0xC000013A;

// Ends the program now with `status`: gives the console back, ends the speaker's sound (the note
// fades out where it is, what waited for a device still opening is played first, the device is
// closed and the speaker's thread joined, all within the speaker's bounds), writes `notice` (when
// there is one) as a line on `notice_fd`, and exits. Any thread may call it, with or without a
// ConsoleSession.
[[noreturn]] void end_program(std::uint32_t status, std::string_view notice = {},
                              int notice_fd = 2);

struct ConsoleCursor {
    int row;
    int column;
};

// Where the cursor of the console on `fd` stands within its window, counted from 1; nothing when
// `fd` is no console.
std::optional<ConsoleCursor> console_cursor(int fd);

// The console on standard input in raw mode (no echo, no line editing, Ctrl-C a key like any
// other, keys as virtual-terminal sequences, no QuickEdit selection by the mouse) and on
// standard output in virtual-terminal mode with
// the line ends and wrapping of a terminal, writing UTF-8. A standard input or output that is no
// console (a pipe, a file) is left alone. While it lives, Ctrl-Break, the closing of the window,
// logging off and shutting down end the program through end_program(interrupted_status), and so
// does Ctrl-C when the keys come from a script; a Ctrl-C that the console sends as an event
// instead of a key (as Wine's does) is put among the keys. One at a time.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    NativeHandle input() const;
    // Whether standard input is the console, now in raw mode.
    bool input_is_console() const;
    // Whether standard output is the console.
    bool output_is_console() const;
    // Whether the console takes virtual-terminal sequences (Windows 10 and later); an older one
    // is written to as a dumb terminal.
    bool output_takes_sequences() const;
    // How the box-drawing characters of the error marker are written.
    Encoding encoding() const;
    // The speaker end_program ends before the program does; nullptr for none.
    void silence_on_end(DeviceSpeaker* speaker);
    // Gives the console back now; the destructor does it too.
    void restore();
};

} // namespace ostavel::devices
