#include "devices/windows/console_keyboard.h"

#include "devices/windows/console_session.h"

#include <windows.h>

#include <array>
#include <string_view>
#include <thread>

namespace ostavel::devices {

namespace {

constexpr DWORD alt_keys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD ctrl_keys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

void append_utf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Each half of a surrogate pair comes as a record of its own; encoded alone it is still
        // bytes above 127, which is all the decoder needs to know of it.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// xterm's modifier parameter: 1, plus 1 for Shift, 2 for Alt, 4 for Ctrl.
int modifier_parameter(DWORD state) {
    int parameter = 1;
    if ((state & SHIFT_PRESSED) != 0)
        parameter += 1;
    if ((state & alt_keys) != 0)
        parameter += 2;
    if ((state & ctrl_keys) != 0)
        parameter += 4;
    return parameter;
}

// ESC [ final, or ESC [ 1 ; modifiers final.
std::string letter_key(char final_byte, DWORD state) {
    const int modifiers = modifier_parameter(state);
    if (modifiers == 1)
        return std::string("\x1b[") + final_byte;
    return "\x1b[1;" + std::to_string(modifiers) + final_byte;
}

// ESC [ number ~, or ESC [ number ; modifiers ~.
std::string tilde_key(int number, DWORD state) {
    const int modifiers = modifier_parameter(state);
    std::string sequence = "\x1b[" + std::to_string(number);
    if (modifiers != 1)
        sequence += ";" + std::to_string(modifiers);
    return sequence + "~";
}

// The sequence of a key that types no character, as xterm sends it.
std::string key_sequence(WORD virtual_key, DWORD state) {
    switch (virtual_key) {
        case VK_ESCAPE:
            return "\x1b";
        case VK_UP:
            return letter_key('A', state);
        case VK_DOWN:
            return letter_key('B', state);
        case VK_RIGHT:
            return letter_key('C', state);
        case VK_LEFT:
            return letter_key('D', state);
        case VK_HOME:
            return letter_key('H', state);
        case VK_END:
            return letter_key('F', state);
        case VK_INSERT:
            return tilde_key(2, state);
        case VK_DELETE:
            return tilde_key(3, state);
        case VK_PRIOR:
            return tilde_key(5, state);
        case VK_NEXT:
            return tilde_key(6, state);
        default:
            break;
    }
    if (virtual_key >= VK_F1 && virtual_key <= VK_F4)
        return modifier_parameter(state) == 1
                   ? std::string("\x1bO") + static_cast<char>('P' + (virtual_key - VK_F1))
                   : letter_key(static_cast<char>('P' + (virtual_key - VK_F1)), state);
    // F5 to F12: 15, 17, 18, 19, 20, 21, 23, 24.
    constexpr std::array<int, 8> f5_to_f12{15, 17, 18, 19, 20, 21, 23, 24};
    if (virtual_key >= VK_F5 && virtual_key <= VK_F12)
        return tilde_key(f5_to_f12[virtual_key - VK_F5], state);
    return {};
}

} // namespace

std::string terminal_bytes(const ConsoleKey& key) {
    if (!key.down)
        return {};
    std::string once;
    if (key.character != 0) {
        const bool alt_alone = (key.modifiers & alt_keys) != 0 && (key.modifiers & ctrl_keys) == 0;
        if (alt_alone)
            once += '\x1b';
        append_utf8(once, key.character);
    } else {
        once = key_sequence(key.virtual_key, key.modifiers);
    }
    std::string bytes;
    for (int i = 0; i < std::max<int>(key.repeat, 1); ++i)
        bytes += once;
    return bytes;
}

ConsoleKeyboard::ConsoleKeyboard(NativeHandle input, bool by_hand)
    : DecodedKeyboard(by_hand, KeyDecoder{}), input_(input) {
    if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE) {
        input_ = nullptr;
        end_of_input();
        return;
    }
    pipe_ = !by_hand && GetFileType(input_) == FILE_TYPE_PIPE;
}

bool ConsoleKeyboard::take_input(std::optional<MonotonicTime> deadline) {
    if (ended() || !input_ready(deadline))
        return false;
    if (typed_by_hand())
        read_console();
    else
        read_script();
    return true;
}

// Whether input waits (or its end), waiting up to the deadline; with none for as long as it
// takes. A pipe cannot be waited on: it is looked at every millisecond while a deadline runs.
bool ConsoleKeyboard::input_ready(std::optional<MonotonicTime> deadline) {
    if (typed_by_hand())
        return wait_for_input(input_, deadline);
    if (!pipe_ || !deadline)
        return true; // a file, or a read that may wait as long as it takes
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0)
            return true; // bytes, or the writer gone: the read tells which
        if (monotonic_now() >= *deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
}

void ConsoleKeyboard::read_console() {
    read_console_records();
    if (ended())
        return;
    // A Ctrl-C the console sent as an event comes after the keys typed before it.
    for (int events = take_ctrl_c_events(); events > 0; --events)
        feed("\x03");
}

void ConsoleKeyboard::read_console_records() {
    // The bound keeps a console that never runs dry from holding the game up.
    for (int reads = 0; reads < 16; ++reads) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(input_, &waiting)) {
            end_of_input();
            return;
        }
        if (waiting == 0)
            return;
        std::array<INPUT_RECORD, 64> records{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &got)) {
            end_of_input();
            return;
        }
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType != KEY_EVENT)
                continue;
            const auto& event = records[i].Event.KeyEvent;
            feed(terminal_bytes({event.bKeyDown != 0, event.wVirtualKeyCode,
                                 static_cast<char16_t>(event.uChar.UnicodeChar),
                                 event.dwControlKeyState, event.wRepeatCount}));
        }
    }
}

void ConsoleKeyboard::read_script() {
    // One byte at a time (see take_waiting_input).
    char byte = 0;
    DWORD got = 0;
    if (!ReadFile(input_, &byte, 1, &got, nullptr) || got == 0) {
        // The end of a file or a pipe (its writer gone), or an input that cannot be read.
        end_of_input();
        return;
    }
    feed(std::string_view{&byte, 1});
}

} // namespace ostavel::devices
