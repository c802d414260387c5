#pragma once

#include "devices/vt/decoded_keyboard.h"
#include "devices/windows/native_handle.h"
#include "devices/windows/windows_clock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ostavel::devices {

// One key event of the console, as its input record gives it.
struct ConsoleKey {
    bool down = true;
    std::uint16_t virtual_key = 0;
    char16_t character = 0;
    // The record's control key state (LEFT_ALT_PRESSED and the others).
    std::uint32_t modifiers = 0;
    std::uint16_t repeat = 1;
};

// The bytes a terminal sends for the key, for the VT key decoder. A console in
// virtual-terminal input mode already gives an arrow key as the characters of its sequence; one
// without that mode (older consoles, Wine's) gives the key itself, whose sequence is made here.
// Alt with a character is ESC and the character, as a terminal sends it; AltGr (Ctrl and Alt
// together) types its character alone. A character above 127 is given in UTF-8 (the decoder
// drops it); a key released, or one that is neither a character nor a key the decoder knows,
// gives nothing.
std::string terminal_bytes(const ConsoleKey& key);

// The keyboard on standard input: the console in raw mode, or a pipe or a file whose bytes are
// the keys of a script. As on a terminal, keys are read only when one is wanted, so keys typed
// during a pause wait unseen, as in the DOS keyboard buffer.
class ConsoleKeyboard final : public DecodedKeyboard {
public:
    // `by_hand`: `input` is the console in raw mode; otherwise a pipe, a file or no handle at all.
    ConsoleKeyboard(NativeHandle input, bool by_hand);

    // The console's input to wait on while a pause lasts; nullptr for a script, or once the
    // input has ended.
    NativeHandle waitable() const { return typed_by_hand() && !ended() ? input_ : nullptr; }

private:
    bool take_input(std::optional<MonotonicTime> deadline) override;
    // One read takes every event the console holds.
    bool one_take_drains() const override { return true; }
    bool input_ready(std::optional<MonotonicTime> deadline);
    void read_console();
    void read_console_records();
    void read_script();

    NativeHandle input_;
    bool pipe_ = false;
};

} // namespace ostavel::devices
