#pragma once

#include "devices/terminal/decoded_keyboard.h"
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
class TerminalKeyboard final : public DecodedKeyboard {
public:
    // `by_hand`: the input is a terminal; `erase` is its erase character.
    TerminalKeyboard(int fd, bool by_hand, std::uint8_t erase);

    // The input to watch for keys; -1 once it has ended.
    int descriptor() const { return ended() ? -1 : fd_; }
    // Takes the next bytes, waiting for them until the deadline (with none, for as long as it
    // takes); their keys wait to be read. False when none came by the deadline, or the input has
    // ended.
    bool take_input(std::optional<MonotonicTime> deadline) override;
    // Takes the next bytes as take_input does, or returns as soon as `screen` takes output
    // again: true then, with nothing read.
    bool take_input_until_writable(int screen);
    // Waits up to `patience` for the terminal's cursor-position report and returns its
    // parameters; the keys that come meanwhile are kept, in order.
    std::optional<std::string> await_position_report(std::chrono::milliseconds patience);

private:
    // Reads what waits; `earliest` is the soonest the bytes can have come.
    void read_once(MonotonicTime earliest);
    // Reads the bytes that wait now, if any: they came some time after the input was last seen
    // quiet. Whether there were any; if not, the input is quiet from now.
    bool take_what_waits();

    int fd_;
    // The last time the input was seen with nothing in it: bytes found waiting later came after.
    MonotonicTime quiet_since_{};
};

} // namespace ostavel::devices
