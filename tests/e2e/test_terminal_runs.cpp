// Runs of the real game on a pseudo-terminal, as a job-control shell runs it, and on pipes as a
// script runs it: keys in; the screen's bytes, the exit status and the terminal's settings out.
//
// The game's path comes from the environment (OSTAVEL_BINARY), which CTest sets.
#include "testing/game_binary.h"
#include "testing/pty_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ostavel::testing::game_path;

// A child's end state, read back as waitpid gives it.
struct Status {
    int raw;
    bool exited_with(int code) const { return WIFEXITED(raw) && WEXITSTATUS(raw) == code; }
    bool killed_by(int signal) const { return WIFSIGNALED(raw) && WTERMSIG(raw) == signal; }
};

std::ostream& operator<<(std::ostream& out, const Status& status) {
    if (WIFEXITED(status.raw))
        return out << "exit " << WEXITSTATUS(status.raw);
    if (WIFSIGNALED(status.raw))
        return out << "signal " << WTERMSIG(status.raw);
    return out << "status " << status.raw;
}

using ostavel::testing::PtyTerminal;

// Variables set for the game, on top of the test's own environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void run_game(const std::string& locale, const Environment& environment = {},
                           bool ignore_hangup = false) {
    ostavel::testing::reset_signals();
    // As nohup or a shell's trap leaves it.
    if (ignore_hangup)
        std::signal(SIGHUP, SIG_IGN);
    // A signal that dumps core (SIGQUIT) leaves no core file behind in the test's directory.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setenv("LC_ALL", locale.c_str(), 1);
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    const std::string path = game_path();
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// Writes every byte, through interruptions and short writes; false when the descriptor refuses
// them, with errno saying why.
bool write_all(int fd, const void* bytes, std::size_t size) {
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool raw_mode(const termios& mode) {
    return (mode.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (mode.c_iflag & (ICRNL | IXON)) == 0 &&
           (mode.c_oflag & OPOST) != 0;
}

// Where the game's standard output goes; standard error stays on the terminal.
enum class Output {
    terminal,
    unread_pipe, // a pipe whose reader has gone
    closed,      // no standard output at all
};

struct PtyOptions {
    std::string locale = "C";
    Environment environment{};
    // What the terminal answers to the question where its cursor is; nothing when empty.
    std::string cursor_reply = "\x1b[1;1R";
    Output output = Output::terminal;
    // Standard input is /dev/null instead of the terminal.
    bool input_from_null = false;
    unsigned short columns = 80;
    unsigned short rows = 25;
    // Resource limits for the game (RLIMIT_NOFILE, RLIMIT_AS, ...), as `ulimit` sets them.
    std::vector<std::pair<int, rlim_t>> limits{};
    // The game and its shell ignore SIGHUP, as under nohup.
    bool ignore_hangup = false;
};

// The game on a pseudo-terminal, started by a small job-control shell: the shell leads the
// terminal's session and gives the game its own foreground process group, so the game is
// stopped and continued as at a real prompt. The shell passes on the game's pid and every
// change of its state through a pipe.
class PtyGame {
public:
    explicit PtyGame(const PtyOptions& options = {})
        : options_(options), terminal_(options.columns, options.rows, options.cursor_reply) {
        before = terminal_.settings();
        int report[2];
        if (pipe(report) != 0)
            throw std::runtime_error("no pipe");
        shell_ = fork();
        if (shell_ == 0) {
            close(report[0]);
            be_the_shell(report[1]);
        }
        close(report[1]);
        report_ = report[0];
        if (!read_report(&game, sizeof game, 5s))
            throw std::runtime_error("the shell did not start the game");
    }

    ~PtyGame() {
        if (!end_) {
            kill(game, SIGKILL);
            wait_for_end(5s);
        }
        int ignored;
        waitpid(shell_, &ignored, 0);
        close(report_);
    }

    PtyGame(const PtyGame&) = delete;
    PtyGame& operator=(const PtyGame&) = delete;

    void type(std::string_view keys) const { terminal_.type(keys); }
    void resize(unsigned short columns, unsigned short rows) const {
        terminal_.resize(columns, rows);
    }
    void hang_up() { terminal_.hang_up(); }
    void stop_reading() { terminal_.stop_reading(); }
    void answer_cursor_questions(std::vector<std::string> replies) {
        terminal_.answer_cursor_questions(std::move(replies));
    }

    // Reads the screen until `text` has appeared on it (since the start).
    bool wait_for(std::string_view text, std::chrono::milliseconds patience = 5s) {
        return terminal_.read_until(text, 0, patience).has_value();
    }
    // The same, for text that stands at `from` or later.
    bool wait_for_after(std::size_t from, std::string_view text,
                        std::chrono::milliseconds patience = 5s) {
        return terminal_.read_until(text, from, patience).has_value();
    }

    std::string screen() {
        terminal_.read(0ms);
        return terminal_.output();
    }

    termios settings() const { return terminal_.settings(); }

    // The game's end, or nothing when it did not end within the patience. The screen is read
    // meanwhile, unless `reading` says not to.
    std::optional<Status> wait_for_end(std::chrono::milliseconds patience = 5s,
                                       bool reading = true) {
        while (!end_) {
            int status;
            if (!read_report(&status, sizeof status, patience, reading))
                return std::nullopt;
            if (!WIFSTOPPED(status))
                end_ = Status{status};
            else
                stopped_ = true;
        }
        if (reading)
            terminal_.read(0ms);
        return end_;
    }

    bool wait_until_stopped(std::chrono::milliseconds patience = 5s) {
        int status;
        if (!stopped_ && read_report(&status, sizeof status, patience)) {
            if (WIFSTOPPED(status))
                stopped_ = true;
            else
                end_ = Status{status};
        }
        return std::exchange(stopped_, false);
    }

    termios before{};
    pid_t game = -1;

private:
    [[noreturn]] void be_the_shell(int report) {
        // A shell that outlives the terminal, to tell how the game ended.
        if (options_.ignore_hangup)
            std::signal(SIGHUP, SIG_IGN);
        const int slave = terminal_.slave();
        close(terminal_.master());
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        int output = slave;
        if (options_.output == Output::unread_pipe) {
            int unread[2];
            if (pipe(unread) != 0)
                _exit(126);
            close(unread[0]);
            output = unread[1];
        }
        const int input = options_.input_from_null ? open("/dev/null", O_RDONLY) : slave;
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            std::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave, getpid());
            dup2(input, STDIN_FILENO);
            dup2(output, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            if (options_.output == Output::closed)
                close(STDOUT_FILENO);
            for (int fd : {slave, input, output})
                if (fd > STDERR_FILENO)
                    close(fd);
            close(report);
            // Nothing else of the test's reaches the game, as with a shell's own children: a
            // limit on descriptors then leaves the game what it says.
            ostavel::testing::close_descriptors_from(STDERR_FILENO + 1);
            for (const auto& [resource, limit] : options_.limits) {
                const rlimit both{limit, limit};
                setrlimit(resource, &both);
            }
            run_game(options_.locale, options_.environment, options_.ignore_hangup);
        }
        setpgid(child, child);
        // A report that cannot be sent ends the shell; the test then hears nothing more, and
        // fails on the game it waits for.
        if (!write_all(report, &child, sizeof child))
            _exit(125);
        for (;;) {
            int status;
            if (waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR)
                continue;
            if (!write_all(report, &status, sizeof status))
                _exit(125);
            if (!WIFSTOPPED(status))
                _exit(0);
        }
    }

    bool read_report(void* into, std::size_t size, std::chrono::milliseconds patience,
                     bool reading = true) {
        pollfd ready{report_, POLLIN, 0};
        const auto deadline = Clock::now() + patience;
        while (poll(&ready, 1, reading ? 10 : 1) == 0) {
            if (reading)
                terminal_.read(0ms);
            if (Clock::now() >= deadline)
                return false;
        }
        return read(report_, into, size) == static_cast<ssize_t>(size);
    }

    PtyOptions options_;
    PtyTerminal terminal_;
    int report_ = -1;
    pid_t shell_ = -1;
    bool stopped_ = false;
    std::optional<Status> end_;
};

constexpr std::string_view title_prompt = "Select: 1.Start New Game/2.Credits/3.Close  ";

// The game ends with `status` and leaves the terminal as it found it.
void expect_ended_with(PtyGame& run, int status) {
    const auto end = run.wait_for_end();
    ASSERT_TRUE(end) << run.screen();
    EXPECT_TRUE(end->exited_with(status)) << *end;
    EXPECT_TRUE(same_settings(run.settings(), run.before));
}

// Close at the title's prompt, and a key for its last line.
void close_from_the_title(PtyGame& run) {
    run.type("3\r");
    ASSERT_TRUE(run.wait_for("Linking out...\r\n")) << run.screen();
    run.type("k");
    expect_ended_with(run, 0);
}

class TerminalRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (game_path().empty())
            GTEST_SKIP() << "OSTAVEL_BINARY is not set";
    }
};

TEST_F(TerminalRun, CloseAfterKeysSplitAcrossWritesGivesTheTerminalBack) {
    PtyGame run;
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    EXPECT_TRUE(raw_mode(run.settings()));
    // x, Ctrl-Z and Ctrl-\ (plain keys, ignored), then Left arrow in two writes, well apart:
    // the x is erased and nothing of the sequence is typed.
    run.type("x\x1a\x1c\x1b[");
    std::this_thread::sleep_for(150ms);
    run.type("D");
    run.type("3\r");
    // The line and its end are written one after the other.
    ASSERT_TRUE(run.wait_for("Linking out...\r\n")) << run.screen();
    const std::string screen = run.screen();
    const std::string entry = screen.substr(screen.find(title_prompt) + title_prompt.size());
    EXPECT_EQ(entry, "x\r\x1b[44C\x1b[K3\r\n\r\nLinking out...\r\n");
    run.type("k");
    expect_ended_with(run, 0);
}

TEST_F(TerminalRun, CtrlCAtAPromptEndsWithStatusOneAfterAKey) {
    PtyGame run{{.locale = "C.UTF-8"}};
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    // First the error marker, in the terminal's encoding (past column 40 the corner stands
    // to the right of the message).
    run.type("x\r");
    // The message and its corner are written one after the other.
    EXPECT_TRUE(run.wait_for("[Invalid character]\u2500\u2500\u2518")) << run.screen();
    ASSERT_TRUE(run.wait_for("\r\n\r\n" + std::string(title_prompt))) << run.screen();
    run.type("\x03");
    ASSERT_TRUE(run.wait_for("<Ctrl-C>\r\n\r\nPress any key...")) << run.screen();
    EXPECT_FALSE(run.wait_for_end(300ms)) << "ended before the key";
    run.type(" ");
    const auto end = run.wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited_with(1)) << *end;
    // The shell's prompt comes on a fresh line.
    EXPECT_TRUE(run.screen().ends_with("Press any key...\r\n")) << run.screen();
    EXPECT_TRUE(same_settings(run.settings(), run.before));
}

TEST_F(TerminalRun, CtrlCDuringAPauseEndsTheProgramAsAnInterrupt) {
    PtyGame run;
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    run.type("\x03");
    // Both pauses after the game's own Ctrl-C: 100 ms after "<Ctrl-C>", 250 ms after
    // "Press any key...". Whichever the second Ctrl-C falls in ends the program there.
    ASSERT_TRUE(run.wait_for("<Ctrl-C>")) << run.screen();
    run.type("\x03");
    if (run.wait_for("Press any key...", 100ms))
        run.type("\x03");
    const auto end = run.wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->killed_by(SIGINT)) << *end;
    EXPECT_TRUE(same_settings(run.settings(), run.before));
}

TEST_F(TerminalRun, SignalsEndTheProgramWithTheTerminalGivenBack) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        PtyGame run;
        ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
        ASSERT_TRUE(raw_mode(run.settings()));
        kill(run.game, signal);
        const auto end = run.wait_for_end();
        ASSERT_TRUE(end) << strsignal(signal);
        EXPECT_TRUE(end->killed_by(signal)) << *end;
        EXPECT_TRUE(same_settings(run.settings(), run.before)) << strsignal(signal);
    }
}

enum class DefaultAction { ends, stops, nothing };

// What the system does to a program that leaves `signal` at its default, found by sending it to
// a child that waits for signals and seeing what becomes of it.
DefaultAction default_action(int signal) {
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        // A group of its own under a parent of this session is never orphaned, so the kernel
        // cannot discard a stop signal sent to it.
        setpgid(0, 0);
        std::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // The pipe's end tells the parent the child is ready.
        close(ready[0]);
        close(ready[1]);
        for (;;)
            pause();
    }
    close(ready[1]);
    char ignored;
    while (read(ready[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    kill(child, signal);
    // Generous, for a loaded machine: only the signals that do nothing wait it out.
    const auto deadline = Clock::now() + 1s;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) {
            if (WIFSTOPPED(status))
                break;
            return WIFSIGNALED(status) && WTERMSIG(status) == signal ? DefaultAction::ends
                                                                     : DefaultAction::nothing;
        }
        std::this_thread::sleep_for(1ms);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return WIFSTOPPED(status) ? DefaultAction::stops : DefaultAction::nothing;
}

// The signals' names without their SIG. POSIX has no call that gives them (glibc's is its own),
// so they are listed here: POSIX's, then those only some systems have. Where two names share a
// number (SIGPOLL and SIGIO), the first listed is kept.
const std::map<int, std::string>& named_signals() {
    static const std::map<int, std::string> names{
        {SIGHUP, "HUP"},       {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},
        {SIGTRAP, "TRAP"},     {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},
        {SIGKILL, "KILL"},     {SIGUSR1, "USR1"}, {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"},
        {SIGPIPE, "PIPE"},     {SIGALRM, "ALRM"}, {SIGTERM, "TERM"}, {SIGCHLD, "CHLD"},
        {SIGCONT, "CONT"},     {SIGSTOP, "STOP"}, {SIGTSTP, "TSTP"}, {SIGTTIN, "TTIN"},
        {SIGTTOU, "TTOU"},     {SIGURG, "URG"},   {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"},
        {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGSYS, "SYS"},   {SIGWINCH, "WINCH"},
#ifdef SIGPOLL
        {SIGPOLL, "POLL"},
#endif
#ifdef SIGIO
        {SIGIO, "IO"},
#endif
#ifdef SIGSTKFLT
        {SIGSTKFLT, "STKFLT"},
#endif
#ifdef SIGPWR
        {SIGPWR, "PWR"},
#endif
#ifdef SIGEMT
        {SIGEMT, "EMT"},
#endif
#ifdef SIGINFO
        {SIGINFO, "INFO"},
#endif
    };
    return names;
}

// The signal's name without its SIG, as a test's name: HUP, ..., and where the system has
// real-time signals RTMIN, RTMIN_1, ..., RTMAX; a number with no name is Number<n>.
std::string signal_name(int signal) {
#ifdef SIGRTMIN
    if (signal == SIGRTMIN)
        return "RTMIN";
    if (signal == SIGRTMAX)
        return "RTMAX";
    if (signal > SIGRTMIN && signal < SIGRTMAX)
        return "RTMIN_" + std::to_string(signal - SIGRTMIN);
#endif
    const auto named = named_signals().find(signal);
    return named != named_signals().end() ? named->second : "Number" + std::to_string(signal);
}

class EverySignal : public TerminalRun, public ::testing::WithParamInterface<int> {};

// Every signal the system has, sent from outside while the game waits at its first question:
// whatever its default action ends the game by that signal (status 128 + its number in a
// shell) with the terminal as it was before, and a signal that ends nothing changes nothing.
TEST_P(EverySignal, EndsTheGameWithTheTerminalGivenBackOrChangesNothing) {
    const int signal = GetParam();
    if (signal == SIGKILL)
        GTEST_SKIP() << "nothing can catch SIGKILL";
    struct sigaction own {};
    if (sigaction(signal, nullptr, &own) != 0)
        GTEST_SKIP() << "the C library keeps it for itself";
    // This test is built as the game is: a runtime that handles the signal here (the
    // sanitizers' does for faults) handles it in the game too, and has its own way to end.
    if ((own.sa_flags & SA_SIGINFO) != 0 ||
        (own.sa_handler != SIG_DFL && own.sa_handler != SIG_IGN))
        GTEST_SKIP() << "the runtime the game is built with handles it";
    const DefaultAction action = default_action(signal);
    if (action == DefaultAction::stops)
        GTEST_SKIP() << "it stops the program (see StopAndContinueFromOutside)";
    PtyGame run;
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    ASSERT_TRUE(raw_mode(run.settings()));
    kill(run.game, signal);
    if (action == DefaultAction::nothing) {
        EXPECT_FALSE(run.wait_for_end(100ms)) << "ended by a signal that ends nothing";
        EXPECT_TRUE(raw_mode(run.settings()));
        close_from_the_title(run);
        return;
    }
    const auto end = run.wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->killed_by(signal)) << *end;
    EXPECT_TRUE(same_settings(run.settings(), run.before));
}

INSTANTIATE_TEST_SUITE_P(Table, EverySignal, ::testing::Range(1, NSIG),
                         [](const auto& info) { return signal_name(info.param); });

TEST_F(TerminalRun, StopAndContinueFromOutside) {
    PtyGame run;
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    kill(run.game, SIGTSTP);
    ASSERT_TRUE(run.wait_until_stopped());
    EXPECT_TRUE(same_settings(run.settings(), run.before));
    kill(run.game, SIGCONT);
    const auto deadline = Clock::now() + 5s;
    while (!raw_mode(run.settings()) && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(raw_mode(run.settings()));
    close_from_the_title(run);
}

struct StopCase {
    const char* name;
    int stop;
    // What the terminal answers, once the game is continued, to the question where its cursor
    // is.
    std::string reply;
    // The screen from the continue on, up to the keys typed after it.
    std::string drawn;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StoppedAndContinued : public TerminalRun, public ::testing::WithParamInterface<StopCase> {};

// Stopped with its terminal given back, the game draws its question and the entry typed so far
// again once it is continued, on a fresh row (the terminal's cursor may stand anywhere after the
// shell's lines): the row the cursor stands on when it is at its start, the next one otherwise,
// or when the terminal does not say. A stop that nobody took the terminal for draws nothing.
TEST_P(StoppedAndContinued, DrawsTheQuestionAndTheEntryAgain) {
    const auto& c = GetParam();
    PtyGame run;
    run.answer_cursor_questions({c.reply});
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    run.type("12\b");
    ASSERT_TRUE(run.wait_for(std::string(title_prompt) + "12\r\x1b[45C\x1b[K")) << run.screen();
    const std::size_t stopped = run.screen().size();
    kill(run.game, c.stop);
    ASSERT_TRUE(run.wait_until_stopped());
    kill(run.game, SIGCONT);
    if (!c.drawn.empty()) {
        ASSERT_TRUE(run.wait_for_after(stopped, c.drawn)) << run.screen();
    }
    // Backspace takes back the 1 where it now stands; 3 closes the game.
    run.type("\b3\r");
    ASSERT_TRUE(run.wait_for_after(stopped, "Linking out...\r\n")) << run.screen();
    EXPECT_EQ(run.screen().substr(stopped),
              c.drawn + "\r\x1b[44C\x1b[K3\r\n\r\nLinking out...\r\n");
    run.type("k");
    expect_ended_with(run, 0);
}

const std::string title_entry = std::string(title_prompt) + "1\x1b[K";

INSTANTIATE_TEST_SUITE_P(
    Table, StoppedAndContinued,
    ::testing::Values(
        StopCase{"CursorAtTheStartOfARow", SIGTSTP, "\x1b[25;1R", "\x1b[6n" + title_entry},
        StopCase{"CursorAlongARow", SIGTSTP, "\x1b[25;47R", "\x1b[6n\r\n" + title_entry},
        StopCase{"NoAnswer", SIGTSTP, "", "\x1b[6n\r\n" + title_entry},
        // The job-control shell here sets no modes of its own on a stop.
        StopCase{"StoppedWithNothingBetween", SIGSTOP, "", ""}),
    [](const auto& info) { return info.param.name; });

// A terminal that stops reading (a stalled remote session) holds every write of the game up; a
// Ctrl-C typed meanwhile ends the game at once all the same, as during a pause, with the
// terminal given back.
TEST_F(TerminalRun, ACtrlCEndsAGameWhoseScreenTakesNoMore) {
    PtyGame run;
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    run.stop_reading();
    // The echo of the 1 waits for the screen to take it.
    run.type("1");
    ASSERT_FALSE(run.wait_for_end(200ms, false)) << "ended before the Ctrl-C";
    const auto typed = Clock::now();
    run.type("\x03");
    const auto end = run.wait_for_end(5s, false);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - typed);
    ASSERT_TRUE(end) << "a Ctrl-C did not end a game whose screen takes no more";
    EXPECT_TRUE(end->killed_by(SIGINT)) << *end;
    EXPECT_TRUE(same_settings(run.settings(), run.before));
    // Within a few milliseconds here; the bound leaves room for a busy machine.
    EXPECT_LT(took.count(), 500) << "ms from the Ctrl-C to the end";
    std::cout << "[ figure ] from the Ctrl-C to the end: " << took.count() << " ms\n";
}

TEST_F(TerminalRun, AClosedOutputEndsTheProgramWithTheTerminalGivenBack) {
    PtyGame run{{.output = Output::unread_pipe}};
    const auto end = run.wait_for_end();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->killed_by(SIGPIPE)) << *end;
    EXPECT_TRUE(same_settings(run.settings(), run.before));
}

TEST_F(TerminalRun, AGarbledOrMissingCursorReportStillStartsTheGame) {
    for (const char* reply : {"\x1b[;R", ""}) {
        PtyGame run{{.cursor_reply = reply}};
        ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
        close_from_the_title(run);
    }
}

TEST_F(TerminalRun, LinkingOutAtTheEndGivesTheTerminalBack) {
    PtyGame run;
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    // The shortest way to the book: the lock checks only the numbers typed. The keys wait
    // through the two flights' pauses for the prompts they answer.
    run.type("1\rTam\r3\r1\r2\r2\r1\r2\r2\r1\r10\r33\r42\r52\r1\r");
    ASSERT_TRUE(run.wait_for("You are now Linking out of Ostavel...\r\n", 30s)) << run.screen();
    EXPECT_FALSE(run.wait_for_end(100ms)) << "ended before the key";
    EXPECT_TRUE(raw_mode(run.settings()));
    run.type("k");
    expect_ended_with(run, 0);
}

struct KeysDuringAPause {
    const char* name;
    // The questions on the way to the pause, each with its answer.
    std::vector<std::pair<std::string, std::string>> way;
    // The last line before the pause.
    std::string pause_begins;
    // Typed during the pause: the first keys as it begins, the second 300 ms later.
    std::string first;
    std::string second;
    // The screen from the pause on, once the keys have been answered.
    std::string after;
};

void PrintTo(const KeysDuringAPause& c, std::ostream* out) {
    *out << c.name;
}

class KeysTypedDuringAPause : public TerminalRun,
                              public ::testing::WithParamInterface<KeysDuringAPause> {};

// Keys typed while the game pauses wait unseen for the next question, and are read there as if
// they had been typed at it: an Esc and a digit typed well apart are two keys, not an Alt key,
// and the bytes of an arrow key that come together stay one key.
TEST_P(KeysTypedDuringAPause, AnswerTheNextQuestionsAsTypedThere) {
    const auto& c = GetParam();
    PtyGame run;
    for (const auto& [question, answer] : c.way) {
        ASSERT_TRUE(run.wait_for(question)) << run.screen();
        run.type(answer);
    }
    ASSERT_TRUE(run.wait_for(c.pause_begins)) << run.screen();
    const auto paused = run.screen().rfind(c.pause_begins) + c.pause_begins.size();
    run.type(c.first);
    std::this_thread::sleep_for(300ms);
    run.type(c.second);
    ASSERT_TRUE(run.wait_for(c.pause_begins + c.after, 10s)) << run.screen();
    // Nothing came between: no key was echoed before its question.
    EXPECT_TRUE(run.screen().substr(paused).starts_with(c.after)) << run.screen();
}

const std::vector<std::pair<std::string, std::string>> to_the_hub{
    {std::string(title_prompt), "1\r"}, {"What is your name? ", "Tam\r"}};

std::vector<std::pair<std::string, std::string>>
way_on(std::vector<std::pair<std::string, std::string>> more) {
    auto way = to_the_hub;
    way.insert(way.end(), more.begin(), more.end());
    return way;
}

const std::string dock = "\r\nYou are at the Glide Ship Dock\r\nWhere would you like to go?\r\n"
                         "1.Travel to your home Lattice Tree/2.Walk to the Plaza  ";
const std::string trip = "\r\nYou are in the Glide Ship. You are travelling high between the "
                         "lattice trees.\r\nYou arrive at another Lattice Tree\r\n";
const std::string plaza = "\r\nYou walk into the lively plaza area.\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, KeysTypedDuringAPause,
    ::testing::Values(
        // The flight's first second: Esc gives the dock's menu 0, and it is asked again.
        KeysDuringAPause{"EscThenADigitDuringAFlight",
                         way_on({{"1.School/2.To the Weaving/3.To the Glide Ship ", "3\r"},
                                 {"1.Travel/2.Go Back? ", "1\r"}}),
                         "1.Travel/2.Go Back? 1\r\n", "\x1b", "2\r",
                         trip + dock + "\r\n" + dock + "2\r\n" + plaza},
        // The 1000 ms note of a trim too short: Esc trims 0, the 4 answers the Weave's speed.
        KeysDuringAPause{"EscThenADigitDuringANote",
                         way_on({{"1.School/2.To the Weaving/3.To the Glide Ship ", "2\r"},
                                 {"1.Yes, I am ready/2.No, I will leave ", "1\r"},
                                 {"How much will you trim them? 0-7  ", "1\r"}}),
                         "How much will you trim them? 0-7  1\r\n", "\x1b", "4\r",
                         "It looks too long.\r\nYou trimmed off 1last time.\r\nTry some other "
                         "roots.\r\nHow much will you trim them? 0-7  \r\nIt still looks too "
                         "long.\r\nYou move onto the Weave.\r\nYou move on to the Weave.\r\n\r\n"
                         "You must Weave the branches carefully.\r\nHow fast do you Weave? "
                         "1-10  4\r\n"},
        // The Library's 2000 ms of study: Esc is no choice, and the question is asked again.
        KeysDuringAPause{"EscThenADigitDuringASilence",
                         way_on({{"1.School/2.To the Weaving/3.To the Glide Ship ", "1\r"},
                                 {"1.Learn/2.Teach/3.Study/4.Leave? ", "3\r"},
                                 {"Will you go to study? 1.Yes/2.No  ", "1\r"}}),
                         "You begin to study.\r\n", "\x1b", "2\r",
                         "You feel you can understand more things.\r\nYou stop reading and see a "
                         "Prism Puzzle in front of you.\r\nDo you try and solve it? 1.Yes/2.No  "
                         "\r\nDo you try and solve it? 1.Yes/2.No  2\r\n\r\nYou finish "
                         "studying.\r\n"},
        // Left arrow takes back the x; read as Esc and two letters, it would give the dock 0.
        KeysDuringAPause{"AnArrowKeyDuringAFlight",
                         way_on({{"1.School/2.To the Weaving/3.To the Glide Ship ", "3\r"},
                                 {"1.Travel/2.Go Back? ", "1\r"}}),
                         "1.Travel/2.Go Back? 1\r\n", "2x", "\x1b[D\r",
                         trip + dock + "2x\r\x1b[57C\x1b[K\r\n" + plaza}),
    [](const auto& info) { return info.param.name; });

// The window closed during a pause, with SIGHUP ignored (nohup, a shell's trap): the keys and
// the screen have gone, and the game ends at once, as it does at a question, not when the
// pause is over.
TEST_F(TerminalRun, AHangUpDuringAPauseEndsTheGameAtOnceWithSighupIgnored) {
    PtyGame run{{.ignore_hangup = true}};
    for (const auto& [question, answer] :
         way_on({{"1.School/2.To the Weaving/3.To the Glide Ship ", "1\r"},
                 {"1.Learn/2.Teach/3.Study/4.Leave? ", "3\r"},
                 {"Will you go to study? 1.Yes/2.No  ", "1\r"}})) {
        ASSERT_TRUE(run.wait_for(question)) << run.screen();
        run.type(answer);
    }
    // The study's 2000 ms begin.
    ASSERT_TRUE(run.wait_for("You begin to study.\r\n")) << run.screen();
    const auto closed = Clock::now();
    run.hang_up();
    const auto end = run.wait_for_end();
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - closed);
    ASSERT_TRUE(end) << "the game went on without its terminal";
    EXPECT_TRUE(end->exited_with(1)) << *end;
    EXPECT_LT(took.count(), 500) << "ms from the hang-up to the end";
    std::cout << "[ figure ] from the hang-up to the end: " << took.count() << " ms\n";
}

// The first byte on the screen that is neither text nor a control the game writes itself (line
// ends; on a terminal that takes them, the cursor moves, the clearing of a row's end and the
// question where the cursor is; on a dumb one, backspaces), with what follows it; empty when
// there is none.
std::string stray_control(std::string_view screen, bool dumb = false) {
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const auto byte = static_cast<unsigned char>(screen[i]);
        if ((byte >= 0x20 && byte < 0x7f) || byte == '\r' || byte == '\n')
            continue;
        if (dumb && byte == '\b')
            continue;
        if (!dumb && screen.substr(i).starts_with("\x1b[")) {
            const auto end = screen.find_first_not_of("0123456789", i + 2);
            const auto final_byte = end == std::string_view::npos ? '\0' : screen[end];
            const bool question = screen.substr(i, 4) == "\x1b[6n";
            if (question || (final_byte != '\0' &&
                             std::string_view("ABCK").find(final_byte) != std::string_view::npos)) {
                i = end;
                continue;
            }
        }
        return "at " + std::to_string(i) + ": " + testing::PrintToString(screen.substr(i, 12));
    }
    return "";
}

// Everything a player may paste or mistype that acts on a terminal when it is echoed back:
// control sequences (clear the screen, colours, the window title, a terminal query, a reset),
// control characters (the bell, the character-set shifts), C1 controls, invalid UTF-8, and
// characters beyond ASCII (a right-to-left override among them).
std::string hostile_keys() {
    std::string keys = "\x1b[2J\x1b[31m\x1b]0;owned\x07\x1bP+q544e\x1b\\\x1b_x\x1b\\\x1b"
                       "c";
    for (int byte = 1; byte < 0x20; ++byte)
        if (std::string_view("\x03\x08\x0a\x0d\x1b").find(static_cast<char>(byte)) ==
            std::string_view::npos)
            keys += static_cast<char>(byte);
    keys += "\x9b\x90\x9c\x85\x8d\xc3\xa9\xe2\x80\xae\xc3\xff\xfe\xe2\x82";
    return keys;
}

TEST_F(TerminalRun, NothingButTheEditorsCharactersIsEchoed) {
    PtyGame run;
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    const std::size_t start = run.screen().size();
    run.type(hostile_keys() + "1" + hostile_keys() + "\r");
    ASSERT_TRUE(run.wait_for("What is your name? ")) << run.screen();
    run.type("T" + hostile_keys() + "am" + hostile_keys() + "\r");
    ASSERT_TRUE(run.wait_for("Where would you like to go?")) << run.screen();
    run.type("\x03");
    ASSERT_TRUE(run.wait_for("Press any key...")) << run.screen();
    run.type(" ");
    ASSERT_TRUE(run.wait_for_end());
    const std::string screen = run.screen().substr(start);
    EXPECT_TRUE(screen.starts_with("1\r\nWhat is your name? Tam\r\nGreetings, Tam\r\n")) << screen;
    EXPECT_EQ(stray_control(screen), "");
}

struct ResizeCase {
    const char* name;
    // The row the terminal says the game starts on.
    const char* cursor_reply;
    unsigned short columns;
    unsigned short rows;
};

class ResizeDuringAnEntry : public TerminalRun, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeDuringAnEntry, KeepsTheEntryGoing) {
    const auto& c = GetParam();
    PtyGame run{{.cursor_reply = c.cursor_reply}};
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    run.type("1");
    ASSERT_TRUE(run.wait_for(std::string(title_prompt) + "1")) << run.screen();
    run.resize(c.columns, c.rows);
    run.type("\b");
    close_from_the_title(run);
}

INSTANTIATE_TEST_SUITE_P(Table, ResizeDuringAnEntry,
                         ::testing::Values(ResizeCase{"BottomRowShrinks", "\x1b[25;1R", 60, 20},
                                           ResizeCase{"TopRowsShrinkBelowTheEntry", "\x1b[1;1R", 60,
                                                      2},
                                           ResizeCase{"Grows", "\x1b[25;1R", 132, 50},
                                           ResizeCase{"SizeNoLongerSaid", "\x1b[25;1R", 0, 0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TerminalRun, ATerminalThatGivesNoSizeIsEightyColumnsWide) {
    PtyGame run{{.columns = 0, .rows = 0}};
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    // The marker of a fault in column 45, placed by blanks as on an 80-column screen.
    run.type("x\r");
    ASSERT_TRUE(run.wait_for("\r\n" + std::string(23, ' ') + "[Invalid character]--+\r\n\r\n" +
                             std::string(title_prompt)))
        << run.screen();
    close_from_the_title(run);
}

struct ReportCase {
    const char* name;
    // Typed once the game has asked where the cursor is: the reply, and keys around it.
    const char* when_asked;
    // Typed once the title's prompt is on the screen.
    const char* at_the_prompt;
};

class CursorReport : public TerminalRun, public ::testing::WithParamInterface<ReportCase> {};

// Whatever the terminal answers, and when, none of it reaches the title's entry: the keys typed
// before the title are dropped with the rest of the keyboard's buffer as the game starts, and a
// reply too late for the question is a key the editor ignores.
TEST_P(CursorReport, NothingOfTheReplyReachesTheFirstEntry) {
    const auto& c = GetParam();
    PtyGame run{{.cursor_reply = ""}};
    ASSERT_TRUE(run.wait_for("\x1b[6n")) << run.screen();
    run.type(c.when_asked);
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    run.type(c.at_the_prompt);
    // 1 and 3, Backspace, Enter: Start New Game.
    ASSERT_TRUE(
        run.wait_for(std::string(title_prompt) + "13\r\x1b[45C\x1b[K\r\nWhat is your name? "))
        << run.screen();
    EXPECT_EQ(stray_control(run.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Table, CursorReport,
                         ::testing::Values(ReportCase{"Proper", "9\x1b[5;1R9", "13\b\r"},
                                           ReportCase{"Garbled", "9\x1b[;R9", "13\b\r"},
                                           ReportCase{"Zeros", "9\x1b[0;0R9", "13\b\r"},
                                           ReportCase{"Overlong", "9\x1b[99999999999;1R9",
                                                      "13\b\r"},
                                           ReportCase{"AnotherAnswer", "9\x1b[?1;2c9", "13\b\r"},
                                           ReportCase{"None", "99", "13\b\r"},
                                           ReportCase{"TooLate", "", "\x1b[5;1R13\b\r"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TerminalRun, SignalsThatDoNotEndTheGameInterruptNoWait) {
    PtyGame run;
    // A resize notice and a continue, which the game handles and carries on after.
    auto nudge = [&] {
        for (int i = 0; i < 3; ++i) {
            for (int signal : {SIGWINCH, SIGCONT}) {
                kill(run.game, signal);
                std::this_thread::sleep_for(2ms);
            }
        }
    };
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    // In the middle of an entry, while the game waits for a key.
    run.type("x");
    ASSERT_TRUE(run.wait_for(std::string(title_prompt) + "x")) << run.screen();
    nudge();
    run.type("\r");
    // During the pauses of the error sound.
    ASSERT_TRUE(run.wait_for("[Invalid character]")) << run.screen();
    nudge();
    ASSERT_TRUE(run.wait_for("\r\n\r\n" + std::string(title_prompt))) << run.screen();
    run.type("3\r");
    // While the last line waits for a key.
    ASSERT_TRUE(run.wait_for("Linking out...\r\n")) << run.screen();
    nudge();
    EXPECT_FALSE(run.wait_for_end(100ms)) << "ended before the key";
    run.type("k");
    expect_ended_with(run, 0);
}

TEST_F(TerminalRun, NoStandardOutputEndsTheGameWithANotice) {
    PtyGame run{{.output = Output::closed}};
    expect_ended_with(run, 1);
    EXPECT_NE(run.screen().find("ostavel: cannot write to the screen: Bad file descriptor\r\n"),
              std::string::npos)
        << run.screen();
}

TEST_F(TerminalRun, InputFromDevNullEndsAtTheFirstPromptAndLeavesTheTerminalAlone) {
    PtyGame run{{.input_from_null = true}};
    expect_ended_with(run, 1);
    // No question to the terminal: the keys do not come from it.
    EXPECT_EQ(run.screen(), "\r\nOstavel (Role-Playing Game) version 1.0\r\n" +
                                std::string(title_prompt) +
                                "\r\nostavel: the input ended before the game did\r\n");
}

TEST_F(TerminalRun, ADumbTerminalGetsNoControlSequences) {
    PtyGame run{{.environment = {{"TERM", "dumb"}}}};
    ASSERT_TRUE(run.wait_for(title_prompt)) << run.screen();
    EXPECT_TRUE(raw_mode(run.settings()));
    run.type("x\b");
    close_from_the_title(run);
    const std::string screen = run.screen();
    EXPECT_EQ(screen.substr(screen.find(title_prompt) + title_prompt.size()),
              "x\b \b3\r\n\r\nLinking out...\r\n");
    EXPECT_EQ(stray_control(screen, true), "");
}

// --- A script on pipes ---

struct PipedRun {
    std::string output;
    std::string errors;
    Status status;
};

std::string read_all(int fd) {
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// A game started on pipes, not yet read.
struct StartedScript {
    pid_t child;
    int output;
    int errors;
};

// The game with `keys` on a pipe for its input, its output on a pipe (or into `output_file`);
// `closed` is a standard descriptor it starts without, or -1.
StartedScript start_script(std::string_view keys, const char* output_file = nullptr,
                           const Environment& environment = {}, int closed = -1) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        if (output_file != nullptr)
            dup2(open(output_file, O_WRONLY), STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (closed >= 0)
            close(closed);
        run_game("C", environment);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A game that ends before it reads (its screen cannot be written) leaves the keys' pipe with
    // no reader: the write then fails, and must not kill the test with SIGPIPE. The child has
    // its own signals back already.
    std::signal(SIGPIPE, SIG_IGN);
    if (!write_all(in[1], keys.data(), keys.size()) && errno != EPIPE)
        ADD_FAILURE() << "the keys could not be written: " << std::strerror(errno);
    close(in[1]);
    return {child, out[0], err[0]};
}

PipedRun finish_script(const StartedScript& started) {
    // The script is short, so the game cannot fill a pipe before it ends.
    PipedRun run{read_all(started.output), read_all(started.errors), {}};
    close(started.output);
    close(started.errors);
    waitpid(started.child, &run.status.raw, 0);
    return run;
}

PipedRun run_script(std::string_view keys, const char* output_file = nullptr,
                    const Environment& environment = {}) {
    return finish_script(start_script(keys, output_file, environment));
}

TEST_F(TerminalRun, AScriptOnAPipeClosesTheGame) {
    const auto run = run_script("3\n");
    EXPECT_TRUE(run.status.exited_with(0)) << run.status;
    // Nothing but the game's text reaches a pipe.
    EXPECT_EQ(run.output, "\nOstavel (Role-Playing Game) version 1.0\n" +
                              std::string(title_prompt) + "3\n\nLinking out...\n");
    EXPECT_EQ(run.errors, "");
}

struct ScriptEnd {
    const char* name;
    const char* keys;
    int status;
    const char* last_output;
    const char* errors;
};

class AScriptThatEnds : public TerminalRun, public ::testing::WithParamInterface<ScriptEnd> {};

// The end of the input is no key: at a prompt the game cannot go on; where it waits for any key
// it ends as the key would end it.
TEST_P(AScriptThatEnds, EndsTheGame) {
    const auto& c = GetParam();
    const auto run = run_script(c.keys);
    EXPECT_TRUE(run.status.exited_with(c.status)) << run.status;
    EXPECT_TRUE(run.output.ends_with(c.last_output)) << run.output;
    EXPECT_EQ(run.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AScriptThatEnds,
    ::testing::Values(ScriptEnd{"AtAPrompt", "1\n", 1, "What is your name? \n",
                                "ostavel: the input ended before the game did\n"},
                      ScriptEnd{"AtTheLastLine", "3\n", 0, "Linking out...\n", ""},
                      ScriptEnd{"AtPressAnyKey", "\x03", 1, "<Ctrl-C>\n\nPress any key...\n", ""}),
    [](const auto& info) { return info.param.name; });

struct ClosedDescriptor {
    const char* name;
    int closed;
    const char* keys;
    // The end of every run: its screen, its notices, its exit status.
    std::string output;
    std::string errors;
    int status;
};

class AStandardDescriptorClosed : public TerminalRun,
                                  public ::testing::WithParamInterface<ClosedDescriptor> {};

// A game started without one of its standard descriptors ends the same way every time, whatever
// files the speaker's thread opens meanwhile: none of them can take the place of the keyboard,
// the screen or the notices. Run a hundred times, two at a time, to give the race its chances.
TEST_P(AStandardDescriptorClosed, EndsTheSameWayEveryTime) {
    const auto& c = GetParam();
    constexpr int runs = 100;
    constexpr int side_by_side = 2;
    std::map<std::string, int> ends;
    for (int started = 0; started < runs;) {
        std::vector<StartedScript> batch;
        for (; started < runs && batch.size() < side_by_side; ++started)
            batch.push_back(start_script(c.keys, nullptr, {}, c.closed));
        for (const auto& game : batch) {
            const auto run = finish_script(game);
            ends[testing::PrintToString(run.output) + " " + testing::PrintToString(run.errors) +
                 " " + testing::PrintToString(run.status)]++;
        }
    }
    const std::string expected = testing::PrintToString(c.output) + " " +
                                 testing::PrintToString(c.errors) + " exit " +
                                 std::to_string(c.status);
    EXPECT_EQ(ends[expected], runs) << testing::PrintToString(ends);
}

void PrintTo(const ClosedDescriptor& c, std::ostream* out) {
    *out << c.name;
}

const std::string title_screen =
    "\nOstavel (Role-Playing Game) version 1.0\n" + std::string(title_prompt);

INSTANTIATE_TEST_SUITE_P(Table, AStandardDescriptorClosed,
                         ::testing::Values(
                             // As an input from /dev/null: its end at the first question.
                             ClosedDescriptor{"Input", STDIN_FILENO, "3\n", title_screen + "\n",
                                              "ostavel: the input ended before the game did\n", 1},
                             ClosedDescriptor{
                                 "Output", STDOUT_FILENO, "3\n", "",
                                 "ostavel: cannot write to the screen: Bad file descriptor\n", 1},
                             // The input's end at the name's question has its notice nowhere to go.
                             ClosedDescriptor{"Errors", STDERR_FILENO, "1\n",
                                              title_screen + "1\nWhat is your name? \n", "", 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TerminalRun, AScreenThatCannotBeWrittenEndsTheGameWithANotice) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const auto run = run_script("3\n", "/dev/full");
    EXPECT_TRUE(run.status.exited_with(1)) << run.status;
    EXPECT_TRUE(run.errors.starts_with("ostavel: cannot write to the screen: ")) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

TEST_F(TerminalRun, WithNoSoundDeviceTheGamePlaysTheSameAndSaysNothing) {
    // The error sound, and the end.
    const std::string keys = "x\n3\n";
    const auto usual = run_script(keys);
    for (const Environment& no_sound :
         {Environment{{"SDL_AUDIODRIVER", "no_such_driver"}},
          Environment{{"SDL_AUDIODRIVER", "disk"},
                      {"SDL_DISKAUDIOFILE", "/nonexistent/directory/audio.raw"}}}) {
        const auto run = run_script(keys, nullptr, no_sound);
        EXPECT_TRUE(run.status.exited_with(0)) << run.status;
        EXPECT_EQ(run.output, usual.output);
        EXPECT_EQ(run.errors, "");
    }
    EXPECT_NE(usual.output.find("[Invalid character]"), std::string::npos) << usual.output;
}

// The sanitizers' runtime, in a build that has one: the game is built the same way as this test.
extern "C" [[gnu::weak]] void __sanitizer_set_report_fd(void* fd);

bool sanitized() {
    return __sanitizer_set_report_fd != nullptr;
}

// A directory that belongs to another user, as the runtime directory of a session taken over
// with `su` without `-`; removed with it.
class SomeoneElsesDirectory {
public:
    SomeoneElsesDirectory() {
        // Anyone but root finds the root directory someone else's.
        if (geteuid() != 0)
            return;
        std::string name = "/tmp/ostavel-not-ours-XXXXXX";
        if (mkdtemp(name.data()) == nullptr || chown(name.c_str(), 65534, 65534) != 0)
            throw std::runtime_error("no directory for someone else");
        path = name;
    }
    ~SomeoneElsesDirectory() {
        if (path != "/")
            rmdir(path.c_str());
    }
    SomeoneElsesDirectory(const SomeoneElsesDirectory&) = delete;
    SomeoneElsesDirectory& operator=(const SomeoneElsesDirectory&) = delete;

    std::string path = "/";
};

struct UpsetSoundLibraries {
    const char* name;
    Environment environment;
    std::vector<std::pair<int, rlim_t>> limits;
};

void PrintTo(const UpsetSoundLibraries& c, std::ostream* out) {
    *out << c.name;
}

class SoundLibrariesThatComplain : public TerminalRun,
                                   public ::testing::WithParamInterface<UpsetSoundLibraries> {};

// An error beep and the end, after long enough at the title for the speaker's thread to have
// loaded the sound libraries and heard what they had to say; the whole screen.
std::string screen_of_a_short_game(const PtyOptions& options) {
    PtyGame run{options};
    EXPECT_TRUE(run.wait_for(title_prompt)) << run.screen();
    run.wait_for("nothing the game writes", 500ms);
    run.type("x\r");
    EXPECT_TRUE(run.wait_for("[Invalid character]")) << run.screen();
    run.type("3\r");
    EXPECT_TRUE(run.wait_for("Linking out...\r\n")) << run.screen();
    run.wait_for("nothing the game writes", 200ms);
    run.type("k");
    expect_ended_with(run, 0);
    return run.screen();
}

// Whatever the sound libraries make of a system that does not suit them, and whatever they write
// about it on standard error or standard output, the screen holds the game's text alone, byte
// for byte as with no sound device at all.
TEST_P(SoundLibrariesThatComplain, LeaveTheScreenToTheGame) {
    auto c = GetParam();
    const SomeoneElsesDirectory not_ours;
    for (auto& [variable, value] : c.environment)
        if (value == "someone else's")
            value = not_ours.path;
    for (const auto& [resource, limit] : c.limits) {
        if (resource == RLIMIT_AS && sanitized())
            GTEST_SKIP() << "the sanitizers need more address space than that";
        // They look whether memory can be read through a pipe of their own, each time they
        // first meet a class: two descriptors beside the game's four (its screen and notices
        // on the one terminal).
        if (resource == RLIMIT_NOFILE && limit < 6 && sanitized())
            GTEST_SKIP() << "the sanitizers need two descriptors of their own";
    }
    const std::string silent =
        screen_of_a_short_game({.environment = {{"SDL_AUDIODRIVER", "no_such_driver"}}});
    const std::string upset =
        screen_of_a_short_game({.environment = c.environment, .limits = c.limits});
    EXPECT_EQ(upset, silent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundLibrariesThatComplain,
    ::testing::Values(
        UpsetSoundLibraries{
            "RuntimeDirectoryOfSomeoneElse", {{"XDG_RUNTIME_DIR", "someone else's"}}, {}},
        UpsetSoundLibraries{"RuntimePathThatCannotBeMade", {{"PULSE_RUNTIME_PATH", "/proc/x"}}, {}},
        // libsndio keeps what it opens ALSA's output with to the end: its leak, not the game's.
        UpsetSoundLibraries{"ADriverWithNoServer",
                            {{"SDL_AUDIODRIVER", "sndio"}, {"LSAN_OPTIONS", "detect_leaks=0"}},
                            {}},
        // Four descriptors leave the game none to spare; six leave the libraries one.
        UpsetSoundLibraries{"FourDescriptors", {}, {{RLIMIT_NOFILE, 4}}},
        UpsetSoundLibraries{"SixDescriptors", {}, {{RLIMIT_NOFILE, 6}}},
        UpsetSoundLibraries{"LittleMemory", {}, {{RLIMIT_AS, 40000 * 1024}}}),
    [](const auto& info) { return info.param.name; });

// Standard error is pointed away from the screen while the game runs; the sanitizers' reports
// still reach it, as the game's own notices do.
TEST_F(TerminalRun, TheSanitizersStillReportOnStandardError) {
    if (!sanitized())
        GTEST_SKIP() << "the game is built without the sanitizers";
    // Their figures at the exit stand for any report.
    const auto run = run_script("3\n", nullptr, {{"ASAN_OPTIONS", "atexit=1"}});
    EXPECT_TRUE(run.status.exited_with(0)) << run.status;
    EXPECT_NE(run.errors.find("AddressSanitizer exit stats"), std::string::npos) << run.errors;
}

} // namespace
