// The display's screen on Windows: standard output through WriteFile, the console window's size
// from the console itself.
#include "devices/terminal/screen_output.h"
#include "devices/windows/console_session.h"

#include <windows.h>

#include <algorithm>
#include <io.h>
#include <string>

namespace ostavel::devices {

namespace {

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// In the mode the console session sets, the console takes a line end as a terminal without its
// output processing does: down a row, not back to its start. LF becomes CR LF here, as a
// terminal's output processing makes it.
std::string with_carriage_returns(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 16);
    for (const char c : bytes) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string error_text(int error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr)
        return "error " + std::to_string(error);
    std::string message(text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

} // namespace

std::optional<WindowSize> window_size(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handle_of(fd), &info))
        return std::nullopt;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return WindowSize{width, height};
}

bool window_resized() {
    // The console tells of a new size only among the keys, which are not read while the game
    // writes; its size is asked instead, which is one call to the console.
    return true;
}

bool continued_after_stop() {
    // A Windows program is not stopped and continued from outside.
    return false;
}

// A write to the console or a pipe waits as long as it takes: with QuickEdit off (see
// console_session.cpp) nothing the player does holds the console's output up.
int write_all(int fd, std::string_view bytes, const WhileScreenBlocked&) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return ERROR_INVALID_HANDLE;
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return static_cast<int>(GetLastError());
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes.remove_prefix(std::min<std::size_t>(written, bytes.size()));
    }
    return 0;
}

void write_screen(int fd, std::string_view bytes, int notice_fd, const WhileScreenBlocked&) {
    const bool console = is_console(handle_of(fd));
    const int error = write_all(fd, console ? with_carriage_returns(bytes) : std::string(bytes));
    if (error == 0)
        return;
    // A reader that went away is a failure like any other here: Windows has no SIGPIPE.
    end_program(1, "ostavel: cannot write to the screen: " + error_text(error), notice_fd);
}

} // namespace ostavel::devices
