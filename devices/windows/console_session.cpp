#include "devices/windows/console_session.h"

#include "devices/speaker/speaker.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <io.h>
#include <mutex>
#include <string>

namespace ostavel::devices {

namespace {

// What every way out needs to give the console back. It has to be global: the console's events
// are handled on a thread of the system's, which has nothing else to reach. The modes and the
// code page are written before the handler is installed and not changed afterwards.
struct SharedConsole {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    DWORD found_input_mode = 0;
    DWORD found_output_mode = 0;
    UINT found_code_page = 0;
    bool input_raw = false;
    bool output_console = false;
    bool output_set = false;
    bool code_page_set = false;
    bool sequences = false;
    Encoding encoding = Encoding::ascii;
    std::atomic<bool> given_back{true};
    std::mutex speaker_guard;
    DeviceSpeaker* speaker = nullptr;
    // What handled a crash and an abort before the session.
    LPTOP_LEVEL_EXCEPTION_FILTER crash_filter_before = nullptr;
    void (*abort_handler_before)(int) = SIG_DFL;
};

SharedConsole shared;

// The console's line editing and the events the game has no use for: window sizes are asked for
// when needed, and the mouse is left to the console's own selection.
constexpr DWORD cooked_input = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                               ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT;

// Line ends and wrapping as a terminal's: a full row holds its cursor back until the next
// character, as the display expects (the line end itself is written as CR LF, see
// windows_screen.cpp).
constexpr DWORD terminal_output =
    ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;

// QuickEdit lets a click start a selection, which holds the program's output up until it ends,
// and the Enter that ends it copies the selection instead of answering. It is turned off while
// the game plays when the console had it on; a change to it counts only with the extended flags
// among the modes set, and so does giving it back.
DWORD without_quick_edit(DWORD mode) {
    if ((mode & ENABLE_QUICK_EDIT_MODE) == 0)
        return mode;
    return (mode & ~ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS;
}

DWORD as_found(DWORD mode) {
    return (mode & ENABLE_QUICK_EDIT_MODE) != 0 ? mode | ENABLE_EXTENDED_FLAGS : mode;
}

bool console_mode(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

Encoding encoding_of_code_page(UINT code_page) {
    if (code_page == CP_UTF8)
        return Encoding::utf8;
    if (code_page == 437)
        return Encoding::cp437;
    return Encoding::ascii;
}

void give_console_back() {
    if (shared.given_back.exchange(true))
        return;
    if (shared.input_raw)
        SetConsoleMode(shared.input, as_found(shared.found_input_mode));
    if (shared.output_set)
        SetConsoleMode(shared.output, shared.found_output_mode);
    if (shared.code_page_set)
        SetConsoleOutputCP(shared.found_code_page);
}

// A Ctrl-C typed at a console in raw mode is a key. Some consoles send it as an event all the
// same (Wine's, whose terminal keeps its signal keys); it is then put among the keys, where the
// game reads it as it reads a typed one.
bool put_ctrl_c_among_keys() {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = 'C';
    record.Event.KeyEvent.uChar.UnicodeChar = 3;
    record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    return WriteConsoleInputW(shared.input, &record, 1, &written) && written == 1;
}

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT && shared.input_raw && put_ctrl_c_among_keys())
        return TRUE;
    // Ctrl-Break, the window closing, logging off, shutting down; Ctrl-C for a script.
    end_program(interrupted_status);
}

void take_input() {
    shared.input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!console_mode(shared.input, mode))
        return;
    shared.found_input_mode = mode;
    const DWORD raw = without_quick_edit(mode & ~cooked_input) | ENABLE_VIRTUAL_TERMINAL_INPUT;
    // A console without virtual-terminal input still gives every key; the keyboard then makes
    // the terminal's sequences itself.
    shared.input_raw = SetConsoleMode(shared.input, raw) ||
                       SetConsoleMode(shared.input, raw & ~ENABLE_VIRTUAL_TERMINAL_INPUT);
}

void take_output() {
    shared.output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!console_mode(shared.output, mode)) {
        // A pipe or a file: written in the code page of the console it was started from, if any.
        const UINT code_page = GetConsoleOutputCP();
        shared.encoding = encoding_of_code_page(code_page != 0 ? code_page : GetACP());
        return;
    }
    shared.output_console = true;
    shared.found_output_mode = mode;
    shared.sequences = SetConsoleMode(shared.output, mode | terminal_output);
    shared.output_set =
        shared.sequences || SetConsoleMode(shared.output, mode | ENABLE_PROCESSED_OUTPUT);
    shared.found_code_page = GetConsoleOutputCP();
    if (SetConsoleOutputCP(CP_UTF8)) {
        shared.code_page_set = true;
        shared.encoding = Encoding::utf8;
    } else {
        shared.encoding = encoding_of_code_page(shared.found_code_page);
    }
}

// A crash nothing handled (an access violation, say): the console is given back before the
// process dies, and the crash goes on as it would have.
LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    give_console_back();
    if (shared.crash_filter_before != nullptr)
        return shared.crash_filter_before(exception);
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort(), which the C++ runtime calls for an exception nothing catches and a failed assert.
void on_abort(int signal) {
    give_console_back();
    std::signal(signal, shared.abort_handler_before);
    std::raise(signal);
}

} // namespace

void end_program(std::uint32_t status, std::string_view notice, int notice_fd) {
    give_console_back();
    {
        // Held until the process ends: an end on another thread meanwhile waits for this one,
        // and the speaker is not let go under it. The speaker's thread is joined by then, so
        // that ExitProcess stops none inside the sound system.
        const std::lock_guard lock(shared.speaker_guard);
        if (shared.speaker != nullptr)
            shared.speaker->end();
    }
    if (!notice.empty())
        write_all(notice_fd, std::string(notice) + "\n");
    ExitProcess(status);
}

std::optional<ConsoleCursor> console_cursor(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (!GetConsoleScreenBufferInfo(handle, &info))
        return std::nullopt;
    const auto& window = info.srWindow;
    const int row = info.dwCursorPosition.Y - window.Top + 1;
    const int column = info.dwCursorPosition.X - window.Left + 1;
    return ConsoleCursor{std::clamp(row, 1, std::max(window.Bottom - window.Top + 1, 1)),
                         std::clamp(column, 1, std::max(window.Right - window.Left + 1, 1))};
}

ConsoleSession::ConsoleSession() {
    shared.input_raw = shared.output_console = shared.output_set = false;
    shared.code_page_set = shared.sequences = false;
    shared.encoding = Encoding::ascii;
    shared.given_back = false;
    take_input();
    take_output();
    SetConsoleCtrlHandler(on_console_event, TRUE);
    shared.crash_filter_before = SetUnhandledExceptionFilter(on_crash);
    shared.abort_handler_before = std::signal(SIGABRT, on_abort);
    if (shared.abort_handler_before == SIG_ERR)
        shared.abort_handler_before = SIG_DFL;
}

ConsoleSession::~ConsoleSession() {
    silence_on_end(nullptr);
    restore();
    SetConsoleCtrlHandler(on_console_event, FALSE);
    SetUnhandledExceptionFilter(shared.crash_filter_before);
    std::signal(SIGABRT, shared.abort_handler_before);
}

NativeHandle ConsoleSession::input() const {
    return shared.input;
}

bool ConsoleSession::input_is_console() const {
    return shared.input_raw;
}

bool ConsoleSession::output_is_console() const {
    return shared.output_console;
}

bool ConsoleSession::output_takes_sequences() const {
    return shared.sequences;
}

Encoding ConsoleSession::encoding() const {
    return shared.encoding;
}

void ConsoleSession::silence_on_end(DeviceSpeaker* speaker) {
    const std::lock_guard lock(shared.speaker_guard);
    shared.speaker = speaker;
}

void ConsoleSession::restore() {
    give_console_back();
}

} // namespace ostavel::devices
