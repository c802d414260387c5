#include "devices/vt/decoded_keyboard.h"

#include <utility>

namespace ostavel::devices {

DecodedKeyboard::DecodedKeyboard(bool by_hand, KeyDecoder decoder)
    : by_hand_(by_hand), decoder_(std::move(decoder)) {}

bool DecodedKeyboard::key_available() {
    take_waiting_input();
    settle_escape();
    return decoder_.has_key();
}

bool DecodedKeyboard::wait_for_key() {
    for (;;) {
        settle_escape();
        if (decoder_.has_key()) {
            look();
            return true;
        }
        if (ended_)
            return false;
        // Input already waiting (typed ahead, or a script's) is no wait for the player.
        if (take_input(monotonic_now()))
            continue;
        ++waits_for_keys_;
        take_input(escape_deadline());
    }
}

std::optional<std::uint8_t> DecodedKeyboard::read_key() {
    if (!wait_for_key())
        return std::nullopt;
    return decoder_.take_key();
}

void DecodedKeyboard::take_waiting_input() {
    // A script is read no further than its next key, so what the game does not read stays in
    // the file for whoever reads it next. The bound keeps an input that is ready but never gives
    // a byte from holding the game up.
    for (int reads = 0; reads < 64 && !ended_; ++reads) {
        if (!by_hand_ && decoder_.has_key())
            return;
        if (!take_input(monotonic_now()))
            return;
        if (by_hand_ && one_take_drains())
            return;
    }
}

void DecodedKeyboard::feed(std::string_view bytes, std::optional<MonotonicTime> earliest) {
    if (bytes.empty())
        return;
    ++takes_;
    // Nothing came for a while after an Esc: it was the Esc key, and these bytes begin something
    // new, however late the game is to read them.
    if (earliest && decoder_.awaiting_escape() && *earliest - last_input_ >= escape_patience)
        decoder_.escape_timed_out();
    last_input_ = monotonic_now();
    for (const char c : bytes)
        decoder_.feed(static_cast<std::uint8_t>(c));
}

void DecodedKeyboard::end_of_input() {
    ++takes_;
    ended_ = true;
    decoder_.input_ended();
}

std::optional<MonotonicTime> DecodedKeyboard::escape_deadline() const {
    if (!decoder_.awaiting_escape())
        return std::nullopt;
    return last_input_ + escape_patience;
}

void DecodedKeyboard::settle_escape() {
    const auto deadline = escape_deadline();
    if (!deadline || monotonic_now() < *deadline)
        return;
    // Input that waits unread may have come with the Esc while the game was busy elsewhere: then
    // it is the start of its sequence, not the Esc key.
    take_waiting_input();
    const auto renewed = escape_deadline();
    if (renewed && monotonic_now() >= *renewed)
        decoder_.escape_timed_out();
}

} // namespace ostavel::devices
