#pragma once

// What the terminal display needs of the system beneath it: writing to the screen, the window's
// size, and the character encoding it shows. A POSIX terminal (terminal.cpp) and the Windows
// console (devices/windows/) each provide these.

#include <functional>
#include <optional>
#include <string_view>

namespace ostavel::devices {

// How the terminal shows the three box-drawing characters of the error marker.
enum class Encoding { utf8, cp437, ascii };

struct WindowSize {
    int width;
    int height;
};

// The size of the terminal on `fd`; nothing when it is no terminal or does not say.
std::optional<WindowSize> window_size(int fd);

struct CursorPosition {
    int row;
    int column;
};

// Whether the window may have changed size since the last call. A system that tells of a resize
// (the signal handler notes it) says so once; one that cannot tell always says it may have.
bool window_resized();

// Whether the program has been stopped and continued since the last call, with its terminal in
// other hands meanwhile (the shell's, or whatever ran in the foreground): the screen may then
// show anything. It says so once; a system with no stopping of programs never does.
bool continued_after_stop();

// What a write does while the screen takes no more bytes: returns once it takes them again.
// The game on a terminal watches its keyboard meanwhile. With none, the write simply waits.
using WhileScreenBlocked = std::function<void(int fd)>;

// Writes all of `bytes`, carrying on after signals, partial writes and a full non-blocking
// descriptor. Returns 0, or the error number of the failure.
int write_all(int fd, std::string_view bytes, const WhileScreenBlocked& while_blocked = {});

// Writes to the screen. When the screen is gone the game cannot go on: a reader that went away
// ends the program as SIGPIPE does, any other failure with a notice on `notice_fd` and status 1;
// the terminal is given back first.
void write_screen(int fd, std::string_view bytes, int notice_fd,
                  const WhileScreenBlocked& while_blocked = {});

} // namespace ostavel::devices
