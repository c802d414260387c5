#include "devices/terminal/terminal_keyboard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace ostavel::devices {

TerminalKeyboard::TerminalKeyboard(int fd, bool by_hand, std::uint8_t erase)
    : fd_(fd), by_hand_(by_hand), decoder_(erase) {}

bool TerminalKeyboard::key_available() {
    take_waiting_input();
    settle_escape();
    return decoder_.has_key();
}

bool TerminalKeyboard::wait_for_key() {
    for (;;) {
        settle_escape();
        if (decoder_.has_key())
            return true;
        if (ended_)
            return false;
        take_input(escape_deadline());
    }
}

std::optional<std::uint8_t> TerminalKeyboard::read_key() {
    if (!wait_for_key())
        return std::nullopt;
    return decoder_.take_key();
}

void TerminalKeyboard::take_waiting_input() {
    // A script is read no further than its next key, so what the game does not read stays in
    // the file for whoever reads it next. The bound keeps an input that polls ready but never
    // gives a byte from holding the game up.
    for (int reads = 0; reads < 64 && !ended_; ++reads) {
        if (!by_hand_ && decoder_.has_key())
            return;
        if (!take_input(monotonic_now()))
            return;
    }
}

bool TerminalKeyboard::take_input(std::optional<MonotonicTime> deadline) {
    if (ended_)
        return false;
    if (wait_for_input(fd_, monotonic_now())) {
        // Found waiting: the bytes came some time after the input was last seen quiet.
        read_once(quiet_since_);
        return true;
    }
    quiet_since_ = monotonic_now();
    if (deadline && *deadline <= quiet_since_)
        return false;
    if (!wait_for_input(fd_, deadline)) {
        quiet_since_ = std::max(quiet_since_, deadline.value_or(quiet_since_));
        return false;
    }
    // The wait was woken by them: they came just now.
    read_once(monotonic_now());
    return true;
}

std::optional<std::string>
TerminalKeyboard::await_position_report(std::chrono::milliseconds patience) {
    decoder_.expect_position_report();
    const MonotonicTime deadline = monotonic_now() + patience;
    for (;;) {
        if (auto report = decoder_.take_position_report())
            return report;
        if (!take_input(deadline))
            break;
    }
    decoder_.stop_expecting_report();
    return std::nullopt;
}

void TerminalKeyboard::read_once(MonotonicTime earliest) {
    // One byte at a time from a script (see take_waiting_input); a terminal sends a key's
    // sequence in one go.
    std::array<unsigned char, 64> bytes{};
    const std::size_t wanted = by_hand_ ? bytes.size() : 1;
    const auto got = ::read(fd_, bytes.data(), wanted);
    if (got > 0) {
        // Nothing came for a while after an Esc: it was the Esc key, and these bytes begin
        // something new, however late the game is to read them.
        if (decoder_.awaiting_escape() && earliest - last_input_ >= escape_patience)
            decoder_.escape_timed_out();
        last_input_ = monotonic_now();
        for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i)
            decoder_.feed(bytes[i]);
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    // The end of a file or a pipe, or a terminal that hung up (EIO).
    end_of_input();
}

void TerminalKeyboard::end_of_input() {
    ended_ = true;
    decoder_.input_ended();
}

std::optional<MonotonicTime> TerminalKeyboard::escape_deadline() const {
    if (!decoder_.awaiting_escape())
        return std::nullopt;
    return last_input_ + escape_patience;
}

void TerminalKeyboard::settle_escape() {
    const auto deadline = escape_deadline();
    if (!deadline || monotonic_now() < *deadline)
        return;
    // Bytes found waiting may have come with the Esc while the game was busy elsewhere: then it
    // is the start of their sequence, not the Esc key.
    take_waiting_input();
    const auto renewed = escape_deadline();
    if (renewed && monotonic_now() >= *renewed)
        decoder_.escape_timed_out();
}

} // namespace ostavel::devices
