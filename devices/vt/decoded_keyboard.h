#pragma once

#include "devices/devices.h"
#include "devices/monotonic_time.h"
#include "devices/vt/key_decoder.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ostavel::devices {

// A keyboard whose input is the bytes a terminal sends, keys of a script among them, turned into
// keys by the key decoder: when a lone Esc is the Esc key, how far a script is read, and what
// waiting for a key means are the same on every system. Each system's keyboard supplies how it
// waits for its input and reads it (take_input), and feeds what it reads.
class DecodedKeyboard : public Keyboard {
public:
    // How long a lone Esc waits for the rest of a sequence before it is the Esc key.
    static constexpr std::chrono::milliseconds escape_patience{50};

    bool key_available() override;
    bool wait_for_key() override;
    std::optional<std::uint8_t> read_key() override;
    bool typed_by_hand() const override { return by_hand_; }

    // Takes the input that waits now, without waiting; its keys wait to be read.
    void take_waiting_input();
    // Whether a Ctrl-C waits among the keys not yet read.
    bool interrupt_waiting() const { return decoder_.interrupt_waiting(); }
    // How many times wait_for_key found no key, nor any input waiting, and waited for the
    // player: the game's timeline starts afresh after each (see PauseTimeline).
    const std::uint64_t& waits_for_keys() const { return waits_for_keys_; }
    // Whether no byte will come again: a script's end, or a terminal that hung up.
    bool ended() const { return ended_; }

    // What to look at before a key is handed over (and, where the system tells of it, as soon
    // as a signal interrupts a wait for keys): the screen, which a resized window or a stop may
    // have changed, so that whoever reads the key finds the cursor where the screen now shows it.
    void look_before_each_key(std::function<void()> look) { look_ = std::move(look); }

protected:
    // `by_hand`: the input is typed (a terminal or a console); `decoder` knows its erase
    // character.
    DecodedKeyboard(bool by_hand, KeyDecoder decoder);

    // Takes the next input, waiting for it until the deadline (with none, for as long as it
    // takes), and feeds it. False when none came by the deadline, or the input has ended.
    virtual bool take_input(std::optional<MonotonicTime> deadline) = 0;
    // Whether one take_input by hand takes all the input that waits.
    virtual bool one_take_drains() const { return false; }

    // Feeds bytes read just now. `earliest`, when known, is the soonest they can have come: an
    // Esc with nothing after it for escape_patience before then was the Esc key.
    void feed(std::string_view bytes, std::optional<MonotonicTime> earliest = std::nullopt);
    void end_of_input();
    KeyDecoder& decoder() { return decoder_; }
    // Looks at what look_before_each_key names, if anything: for a wait that a signal has
    // interrupted, whose wait ends when the look took input (asking the terminal where its
    // cursor is reads what comes meanwhile).
    void look() {
        if (look_)
            look_();
    }
    bool look_took_input() {
        const auto before = takes_;
        look();
        return takes_ != before;
    }

private:
    std::optional<MonotonicTime> escape_deadline() const;
    // An Esc with nothing after it for escape_patience is the Esc key.
    void settle_escape();

    bool by_hand_;
    KeyDecoder decoder_;
    bool ended_ = false;
    std::uint64_t waits_for_keys_ = 0;
    // When the last bytes were read.
    MonotonicTime last_input_{};
    std::function<void()> look_;
    // How many times input was fed, or its end.
    std::uint64_t takes_ = 0;
};

} // namespace ostavel::devices
