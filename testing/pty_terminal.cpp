/*
 * Holds both ends of a pseudo-terminal and plays the terminal window's part on the master. Output
 * gathers in output_ through read, which also has the cursor questions in it answered; read_until
 * repeats short reads until its text is there. Closing slave_ here lets the program's end show as
 * a hang-up, but stop_reading and settings need it open. The free functions prepare a forked child
 * before exec.
 */
#include "testing/pty_terminal.h"

#include "testing/pseudo_terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace ostavel::testing {

PtyTerminal::PtyTerminal(unsigned short columns, unsigned short rows, std::string cursor_reply)
    : cursor_replies_{std::move(cursor_reply)} {
    const auto ends = open_pseudo_terminal(columns, rows);
    if (!ends)
        throw PtyFailure("no pseudo-terminal");
    master_ = ends->master;
    slave_ = ends->slave;
    // Without this the loop in read would block once the output is drained, instead of ending on
    // EAGAIN.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyTerminal::~PtyTerminal() {
    close_slave();
    hang_up();
}

void PtyTerminal::close_slave() {
    if (slave_ >= 0)
        close(slave_);
    slave_ = -1;
}

void PtyTerminal::hang_up() {
    if (master_ >= 0)
        close(master_);
    master_ = -1;
    hung_up_ = true;
}

void PtyTerminal::stop_reading() {
    // A description of the program's side of its own, which does not block, and which the
    // program does not share.
    const char* name = ttyname(slave_);
    const int filler = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK) : -1;
    if (filler < 0)
        throw PtyFailure("no second way into the terminal");
    // The kernel makes room now and then as it moves what it holds along: full is when no
    // byte has gone in for a while.
    const std::string chunk(4096, '.');
    using namespace std::chrono_literals;
    // Five refusals in a row, 20 ms apart, count as full, so about 100 ms; one accepted write
    // starts the count again.
    for (int quiet = 0; quiet < 5;) {
        if (write(filler, chunk.data(), chunk.size()) > 0) {
            quiet = 0;
            continue;
        }
        if (errno != EAGAIN) {
            close(filler);
            throw PtyFailure("the terminal's output did not fill");
        }
        ++quiet;
        std::this_thread::sleep_for(20ms);
    }
    close(filler);
}

void PtyTerminal::answer_cursor_questions(std::vector<std::string> replies) {
    // Keeps the constructor's reply for the first question, so replies[0] belongs to the second;
    // an earlier list is dropped.
    cursor_replies_.resize(1);
    cursor_replies_.insert(cursor_replies_.end(), replies.begin(), replies.end());
}

void PtyTerminal::type(std::string_view keys) const {
    if (master_ < 0 ||
        write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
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
    if (master_ < 0)
        return false;
    if (!wait_readable(master_, patience))
        return false;
    bool got_any = false;
    bool ended = false;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got <= 0) {
            // The end, or EIO: what a master reads once nobody holds the program's side.
            ended = got == 0 || errno == EIO;
            break;
        }
        output_.append(chunk, static_cast<std::size_t>(got));
        got_any = true;
    }
    if (got_any)
        last_read_ = Clock::now();
    answer_cursor_question();
    // Nobody holds the terminal any more: the wait would return at once from now on.
    if (!got_any && ended) {
        // Sleeping out the patience keeps a caller's loop from spinning.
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
        // Searched again from the same place after each read, so text split between two reads is
        // found, and text already there needs no wait.
        const auto found = output_.find(text, from);
        if (found != std::string::npos)
            return found + text.size();
        if (hung_up_ || Clock::now() >= deadline)
            return std::nullopt;
        read(10ms);
    }
}

void PtyTerminal::answer_cursor_question() {
    constexpr std::string_view question = "\x1b[6n";
    // Counted over the whole output, since a question may be split between two reads.
    std::size_t asked = 0;
    for (auto at = output_.find(question); at != std::string::npos;
         at = output_.find(question, at + question.size()))
        ++asked;
    // A question without a reply uses up its place too: with 3 asked, answered_ at 1 and 2 replies
    // held, the second reply is typed, the third question passes in silence and answered_ ends at
    // 3.
    for (; answered_ < asked; ++answered_)
        if (answered_ < cursor_replies_.size() && !cursor_replies_[answered_].empty())
            type(cursor_replies_[answered_]);
}

void take_as_terminal(int slave) {
    // Only a session leader can take a controlling terminal, so setsid comes first.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(slave, fd);
    // A slave numbered 0 to 2 is itself a standard stream and must stay open.
    if (slave > STDERR_FILENO)
        close(slave);
}

void reset_signals() {
    // Ignored signals and the blocked mask survive exec, so both are put back.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTOU, SIGTTIN})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace ostavel::testing
