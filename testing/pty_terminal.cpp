#include "testing/pty_terminal.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace ostavel::testing {

PtyTerminal::PtyTerminal(unsigned short columns, unsigned short rows, std::string cursor_reply)
    : cursor_reply_(std::move(cursor_reply)) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw PtyFailure("no pseudo-terminal");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyTerminal::~PtyTerminal() {
    close_slave();
    close(master_);
}

void PtyTerminal::close_slave() {
    if (slave_ >= 0)
        close(slave_);
    slave_ = -1;
}

void PtyTerminal::type(std::string_view keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw PtyFailure("the terminal took no keys");
}

void PtyTerminal::resize(unsigned short columns, unsigned short rows) const {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (ioctl(master_, TIOCSWINSZ, &size) != 0)
        throw PtyFailure("the terminal kept its size");
}

termios PtyTerminal::settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
}

bool PtyTerminal::read(std::chrono::milliseconds patience) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(patience.count())) <= 0)
        return false;
    bool got_any = false;
    char chunk[4096];
    for (ssize_t got; (got = ::read(master_, chunk, sizeof chunk)) > 0;) {
        output_.append(chunk, static_cast<std::size_t>(got));
        got_any = true;
    }
    if (got_any)
        last_read_ = Clock::now();
    answer_cursor_question();
    // Nobody holds the terminal any more: the poll would return at once from now on.
    if (!got_any && (ready.revents & POLLHUP) != 0) {
        hung_up_ = true;
        std::this_thread::sleep_for(patience);
    }
    return got_any;
}

std::optional<std::size_t> PtyTerminal::read_until(std::string_view text, std::size_t from,
                                                   std::chrono::milliseconds patience) {
    using namespace std::chrono_literals;
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const auto found = output_.find(text, from);
        if (found != std::string::npos)
            return found + text.size();
        if (hung_up_ || Clock::now() >= deadline)
            return std::nullopt;
        read(10ms);
    }
}

void PtyTerminal::answer_cursor_question() {
    if (answered_ || output_.find("\x1b[6n") == std::string::npos)
        return;
    answered_ = true;
    if (!cursor_reply_.empty())
        type(cursor_reply_);
}

void reset_signals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTOU, SIGTTIN})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace ostavel::testing
