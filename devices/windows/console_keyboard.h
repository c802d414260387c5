#pragma once

#include "devices/devices.h"
#include "devices/terminal/key_decoder.h"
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

// The bytes a terminal sends for the key, for the terminal's key decoder. A console in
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
class ConsoleKeyboard final : public Keyboard {
public:
    // How long a lone Esc waits for the rest of a sequence before it is the Esc key.
    static constexpr std::chrono::milliseconds escape_patience{50};

    // `by_hand`: `input` is the console in raw mode; otherwise a pipe, a file or no handle at all.
    ConsoleKeyboard(NativeHandle input, bool by_hand);

    bool key_available() override;
    bool wait_for_key() override;
    std::optional<std::uint8_t> read_key() override;
    bool typed_by_hand() const override { return by_hand_; }

    // The console's input to wait on while a pause lasts; nullptr for a script, or once the
    // input has ended.
    NativeHandle waitable() const { return by_hand_ && !ended_ ? input_ : nullptr; }
    // Takes the input that waits now, without waiting; its keys wait to be read.
    void take_waiting_input();
    // Whether a Ctrl-C waits among the keys not yet read.
    bool interrupt_waiting() const { return decoder_.interrupt_waiting(); }

private:
    bool input_ready(std::optional<MonotonicTime> deadline);
    void read_once();
    void read_console();
    void read_script();
    void feed(std::string_view bytes);
    void end_of_input();
    std::optional<MonotonicTime> escape_deadline() const;
    // An Esc with nothing after it for escape_patience is the Esc key.
    void settle_escape();

    NativeHandle input_;
    bool by_hand_;
    bool pipe_ = false;
    KeyDecoder decoder_;
    bool ended_ = false;
    MonotonicTime last_input_{};
};

} // namespace ostavel::devices
