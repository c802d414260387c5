#include "devices/terminal/terminal_keyboard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace ostavel::devices {

TerminalKeyboard::TerminalKeyboard(int fd, bool by_hand, std::uint8_t erase)
    : DecodedKeyboard(by_hand, KeyDecoder(erase)), fd_(fd) {}

bool TerminalKeyboard::take_input(std::optional<MonotonicTime> deadline) {
    if (ended())
        return false;
    if (take_what_waits())
        return true;
    if (deadline && *deadline <= quiet_since_)
        return false;
    // Looking at the screen after a signal may take the input (while it asks the terminal where
    // its cursor is): that ends the wait, with the keys taken.
    bool taken_by_look = false;
    const AfterSignal look_at_screen = [&] {
        taken_by_look = look_took_input();
        return taken_by_look;
    };
    if (!wait_for_input(fd_, deadline, look_at_screen)) {
        if (taken_by_look)
            return true;
        quiet_since_ = std::max(quiet_since_, deadline.value_or(quiet_since_));
        return false;
    }
    // The wait was woken by them: they came just now.
    read_once(monotonic_now());
    return true;
}

bool TerminalKeyboard::take_input_until_writable(int screen) {
    if (ended()) {
        wait_until_writable(screen);
        return true;
    }
    if (take_what_waits())
        return false;
    const Ready ready = wait_until_writable(screen, fd_, [this] { return look_took_input(); });
    if (ready == Ready::output) {
        quiet_since_ = monotonic_now();
        return true;
    }
    if (ready == Ready::input)
        read_once(monotonic_now());
    return false;
}

bool TerminalKeyboard::take_what_waits() {
    if (wait_for_input(fd_, monotonic_now())) {
        read_once(quiet_since_);
        return true;
    }
    quiet_since_ = monotonic_now();
    return false;
}

std::optional<std::string>
TerminalKeyboard::await_position_report(std::chrono::milliseconds patience) {
    decoder().expect_position_report();
    const MonotonicTime deadline = monotonic_now() + patience;
    for (;;) {
        if (auto report = decoder().take_position_report())
            return report;
        if (!take_input(deadline))
            break;
    }
    decoder().stop_expecting_report();
    return std::nullopt;
}

void TerminalKeyboard::read_once(MonotonicTime earliest) {
    // One byte at a time from a script (see take_waiting_input); a terminal sends a key's
    // sequence in one go.
    std::array<unsigned char, 64> bytes{};
    const std::size_t wanted = typed_by_hand() ? bytes.size() : 1;
    const auto got = ::read(fd_, bytes.data(), wanted);
    if (got > 0) {
        feed({reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(got)},
             earliest);
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    // The end of a file or a pipe, or a terminal that hung up (EIO).
    end_of_input();
}

} // namespace ostavel::devices
