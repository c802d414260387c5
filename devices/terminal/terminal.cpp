#include "devices/terminal/terminal.h"

#include "devices/terminal/system_clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostavel::devices {

namespace {

// What the signal handlers need to give the terminal back. It has to be global: a handler has
// nothing else to reach. The termios copies are written before any handler that reads them is
// installed; the flags are the only things that change afterwards.
struct HandlerState {
    int fd = -1;
    termios saved{};
    termios raw{};
    // Raw mode is wanted: from the start of the session until it is given back.
    volatile sig_atomic_t wanted = 0;
    // Raw mode is on the terminal now (it is not while the program is stopped).
    volatile sig_atomic_t applied = 0;
    volatile sig_atomic_t resized = 0;
    // Continued in the foreground after someone else had the terminal.
    volatile sig_atomic_t continued = 0;
};

HandlerState handler_state;

// Set once, before it can be needed; read by the signal handlers.
std::atomic<void (*)()> sudden_end_hook{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void say_last_words() {
    if (const auto last_words = sudden_end_hook.load())
        last_words();
}

// Whether the default action of `signal` ends the program, which would leave the terminal in raw
// mode: every signal the system has does (terminating it or dumping its core), but those that
// stop it, continue it or are ignored everywhere, and SIGKILL, which nothing can catch. (What
// some systems alone ignore is seen when it comes: see on_fatal_signal.)
bool ends_the_program(int signal) {
    switch (signal) {
        case SIGKILL:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH:
            return false;
        default:
            return true;
    }
}

// Calls `action` for every signal that ends the program, from 1 to the last the system has (the
// last real-time one where there are any: not every system has SIGRTMAX, but every one NSIG).
template <typename Action> void for_each_fatal_signal(Action action) {
    for (int signal = 1; signal < NSIG; ++signal)
        if (ends_the_program(signal))
            action(signal);
}

// The handlers below call only async-signal-safe functions.

void install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void put_terminal_back() {
    if (!handler_state.applied)
        return;
    // A program moved to the background may still give its terminal back.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(handler_state.fd, TCSANOW, &handler_state.saved);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    handler_state.applied = 0;
}

void put_raw_mode_back() {
    // In the background the terminal belongs to someone else; raw mode comes back with `fg`.
    if (!handler_state.wanted || tcgetpgrp(handler_state.fd) != getpgrp())
        return;
    if (tcsetattr(handler_state.fd, TCSANOW, &handler_state.raw) == 0)
        handler_state.applied = 1;
}

void on_fatal_signal(int signal) {
    const int saved_errno = errno;
    put_terminal_back();
    say_last_words();
    // SA_RESETHAND put the default action back: let through, the signal ends the program here
    // (a fault happens again at once and ends it too)...
    sigset_t just_this, old;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    pthread_sigmask(SIG_UNBLOCK, &just_this, &old);
    raise(signal);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // ...unless it is one this system ignores by default, where Linux ends the program with it
    // (SIGIO on the BSDs and macOS, and their SIGINFO): then the game goes on as it was.
    install(signal, on_fatal_signal, SA_RESETHAND);
    put_raw_mode_back();
    errno = saved_errno;
}

void on_stop_request(int) {
    const int saved_errno = errno;
    put_terminal_back();
    struct sigaction stop {
    }, ours{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t tstp, old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, &old);
    // The program stops here until it is continued. (A process group with no shell watching
    // it ignores the stop, and the game simply goes on.)
    raise(SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    put_raw_mode_back();
    errno = saved_errno;
}

// Whether the terminal is in someone else's modes: the shell's own, say, which it sets when a
// program it runs stops.
bool in_other_modes() {
    termios now{};
    return tcgetattr(handler_state.fd, &now) == 0 && (now.c_lflag & (ECHO | ICANON)) != 0;
}

void on_continue(int) {
    const int saved_errno = errno;
    // Stopped, the program gave its terminal back (or the shell took it, setting its own modes):
    // whatever ran meanwhile may have written on the screen. A continue with nothing between
    // (or one while the program runs in the background, where the screen is not its own)
    // changes nothing on it.
    const bool foreground = tcgetpgrp(handler_state.fd) == getpgrp();
    if (handler_state.wanted && foreground && (!handler_state.applied || in_other_modes()))
        handler_state.continued = 1;
    // The shell may have set its own modes while the program was stopped.
    put_raw_mode_back();
    errno = saved_errno;
}

void on_resize(int) {
    handler_state.resized = 1;
}

void set_default(int signal) {
    install(signal, SIG_DFL, 0);
}

// A signal ignored by whoever started the program (nohup, a shell without job control) stays
// ignored, and one the C library keeps for itself is left to it.
bool left_at_default(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0)
        return false;
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

void install_handlers() {
    for_each_fatal_signal([](int signal) {
        if (left_at_default(signal))
            install(signal, on_fatal_signal, SA_RESETHAND);
    });
    if (left_at_default(SIGTSTP))
        install(SIGTSTP, on_stop_request, SA_RESTART);
    install(SIGCONT, on_continue, SA_RESTART);
}

void remove_handlers() {
    auto ours = [](int signal, void (*handler)(int)) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == handler;
    };
    for_each_fatal_signal([&](int signal) {
        if (ours(signal, on_fatal_signal))
            set_default(signal);
    });
    if (ours(SIGTSTP, on_stop_request))
        set_default(SIGTSTP);
    set_default(SIGCONT);
}

termios raw_mode(termios mode) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

std::string normalised_codeset(std::string_view name) {
    std::string result;
    for (char c : name)
        if (c != '-' && c != '_')
            result.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return result;
}

Encoding encoding_of_codeset(std::string_view name) {
    const auto codeset = normalised_codeset(name);
    if (codeset == "UTF8")
        return Encoding::utf8;
    if (codeset == "CP437" || codeset == "IBM437" || codeset == "437")
        return Encoding::cp437;
    return Encoding::ascii;
}

// The locale the environment names, for when the C library does not have it installed.
std::string_view named_locale() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

Encoding encoding_of_locale_name(std::string_view name) {
    const auto dot = name.find('.');
    if (dot == std::string_view::npos)
        return Encoding::ascii;
    const auto codeset = name.substr(dot + 1);
    return encoding_of_codeset(codeset.substr(0, codeset.find('@')));
}

} // namespace

Encoding locale_encoding() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        // A locale that is named but not installed still says what the terminal shows.
        return encoding_of_locale_name(named_locale());
    }
    const Encoding encoding = encoding_of_codeset(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, previous.c_str());
    return encoding;
}

std::optional<WindowSize> window_size(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return std::nullopt;
    return WindowSize{size.ws_col, size.ws_row};
}

bool window_resized() {
    if (!handler_state.resized)
        return false;
    handler_state.resized = 0;
    return true;
}

bool continued_after_stop() {
    if (!handler_state.continued)
        return false;
    handler_state.continued = 0;
    return true;
}

std::optional<CursorPosition> parse_position_report(std::string_view parameters) {
    const auto separator = parameters.find(';');
    if (separator == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<int> {
        int value = 0;
        const auto* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, value);
        if (digits.empty() || error != std::errc{} || stop != end || value < 1)
            return std::nullopt;
        return value;
    };
    const auto row = number(parameters.substr(0, separator));
    const auto column = number(parameters.substr(separator + 1));
    if (!row || !column)
        return std::nullopt;
    return CursorPosition{*row, *column};
}

int write_all(int fd, std::string_view bytes, const WhileScreenBlocked& while_blocked) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        if (while_blocked)
            while_blocked(fd);
        else
            wait_until_writable(fd);
    }
    return 0;
}

void write_screen(int fd, std::string_view bytes, int notice_fd,
                  const WhileScreenBlocked& while_blocked) {
    const int error = write_all(fd, bytes, while_blocked);
    if (error == 0)
        return;
    if (error == EPIPE)
        end_process(ProgramEnd::by_signal(SIGPIPE));
    put_terminal_back();
    const std::string notice =
        std::string("ostavel: cannot write to the screen: ") + std::strerror(error) + "\n";
    write_all(notice_fd, notice);
    end_process(ProgramEnd::with_status(1));
}

void end_process(ProgramEnd end) {
    put_terminal_back();
    say_last_words();
    if (const int signal = end.signal(); signal != 0) {
        set_default(signal);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
    }
    // The status of a signal end too, should its signal not end the process.
    _exit(end.status());
}

void on_sudden_end(void (*last_words)()) {
    sudden_end_hook = last_words;
}

TerminalSession::TerminalSession(int input_fd) {
    install(SIGWINCH, on_resize, SA_RESTART);
    termios found{};
    if (!isatty(input_fd) || tcgetattr(input_fd, &found) != 0)
        return;
    erase_ = found.c_cc[VERASE];
    handler_state.fd = input_fd;
    handler_state.saved = found;
    handler_state.raw = raw_mode(found);
    install_handlers();
    handler_state.wanted = 1;
    if (tcsetattr(input_fd, TCSANOW, &handler_state.raw) == 0)
        handler_state.applied = 1;
}

TerminalSession::~TerminalSession() {
    restore();
    if (handler_state.fd >= 0)
        remove_handlers();
    set_default(SIGWINCH);
    handler_state.fd = -1;
}

void TerminalSession::restore() {
    handler_state.wanted = 0;
    put_terminal_back();
}

} // namespace ostavel::devices
