#pragma once

#include "devices/devices.h"
#include "devices/terminal/key_decoder.h"
#include "devices/terminal/system_clock.h"

#include <chrono>
#include <optional>
#include <string>

namespace ostavel::devices {

// The keyboard on standard input: a terminal in raw mode, or a pipe or a file whose bytes are
// the keys of a script. A terminal's bytes are read as they come, during pauses too (see
// take_input), so that each keeps the time it came: an Esc typed during a pause and a digit typed
// later are two keys, however late the game reads them. Their keys wait unseen until a prompt
// reads them, as in the DOS keyboard buffer.
class TerminalKeyboard final : public Keyboard {
public:
    // How long a lone Esc waits for the rest of a sequence before it is the Esc key.
    static constexpr std::chrono::milliseconds escape_patience{50};

    // `by_hand`: the input is a terminal; `erase` is its erase character.
    TerminalKeyboard(int fd, bool by_hand, std::uint8_t erase);

    bool key_available() override;
    bool wait_for_key() override;
    std::optional<std::uint8_t> read_key() override;
    bool typed_by_hand() const override { return by_hand_; }

    // The input to watch for keys; -1 once it has ended.
    int descriptor() const { return ended_ ? -1 : fd_; }
    // Takes the bytes that wait now, without waiting; their keys wait to be read.
    void take_waiting_input();
    // Takes the next bytes, waiting for them until the deadline (with none, for as long as it
    // takes); their keys wait to be read. False when none came by the deadline, or the input has
    // ended.
    bool take_input(std::optional<MonotonicTime> deadline);
    // Whether a Ctrl-C waits among the keys not yet read.
    bool interrupt_waiting() const { return decoder_.interrupt_waiting(); }
    // Waits up to `patience` for the terminal's cursor-position report and returns its
    // parameters; the keys that come meanwhile are kept, in order.
    std::optional<std::string> await_position_report(std::chrono::milliseconds patience);

private:
    // Reads what waits; `earliest` is the soonest the bytes can have come.
    void read_once(MonotonicTime earliest);
    void end_of_input();
    std::optional<MonotonicTime> escape_deadline() const;
    // An Esc with nothing after it for escape_patience is the Esc key.
    void settle_escape();

    int fd_;
    bool by_hand_;
    KeyDecoder decoder_;
    bool ended_ = false;
    // When the last bytes were read.
    MonotonicTime last_input_{};
    // The last time the input was seen with nothing in it: bytes found waiting later came after.
    MonotonicTime quiet_since_{};
};

} // namespace ostavel::devices
