/*
 * Forks a child onto an 80 by 25 pseudo-terminal and drives it from the parent. The child goes
 * through run into execvp and never returns, while the parent types, signals and reads through
 * terminal_. Successive wait_for calls share searched_ and so walk forward through the output.
 * wait_for_end reaps the child and sets ended_, which the destructor goes by.
 */
#include "testing/pty_process.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace ostavel::testing {

Settings settings_of(const std::vector<std::pair<std::string, std::string>>& variables) {
    Settings settings;
    for (const auto& [name, value] : variables)
        settings.emplace_back(name, value);
    return settings;
}

PtyProcess::PtyProcess(const std::vector<std::string>& command, const Settings& settings)
    : terminal_(80, 25) {
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0)
        throw PtyFailure("no process");
    if (pid_ == 0)
        run(command, settings);
    // The terminal hangs up once the program has gone.
    terminal_.close_slave();
}

PtyProcess::~PtyProcess() {
    // Once reaped, the pid may belong to another process.
    if (ended_)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void PtyProcess::signal(int number) const {
    kill(pid_, number);
}

std::optional<PtyProcess::Clock::time_point>
PtyProcess::wait_for(std::string_view text, std::chrono::milliseconds patience) {
    const auto found = terminal_.read_until(text, searched_, patience);
    if (!found)
        return std::nullopt;
    // A text of 4 characters found at 10 leaves searched_ at 14, so the same occurrence cannot
    // satisfy a second wait.
    searched_ = *found;
    return terminal_.last_read();
}

void PtyProcess::keep_reading(std::chrono::nanoseconds length) {
    using namespace std::chrono;
    const auto until = Clock::now() + length;
    // The cast cuts 2.7 ms to 2 ms; the added millisecond keeps a last fraction from becoming a
    // zero wait that spins.
    while (Clock::now() < until)
        terminal_.read(duration_cast<milliseconds>(until - Clock::now()) + milliseconds{1});
}

std::optional<int> PtyProcess::wait_for_end(std::chrono::milliseconds patience,
                                            std::chrono::milliseconds look,
                                            const std::function<void()>& each_look) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        int status = 0;
        if (wait4(pid_, &status, WNOHANG, &usage_) == pid_) {
            ended_ = true;
            return status;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        // A child blocked on a full terminal could not exit.
        terminal_.read(look);
        if (each_look)
            each_look();
    }
}

void PtyProcess::run(const std::vector<std::string>& command, const Settings& settings) {
    close(terminal_.master());
    take_as_terminal(terminal_.slave());
    for (const auto& [name, value] : settings) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    reset_signals();
    std::vector<char*> arguments;
    for (const auto& word : command)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    // Reached only when execvp failed; unlike exit, it neither runs the parent's exit handlers nor
    // flushes stdio buffers copied by the fork.
    _exit(127);
}

} // namespace ostavel::testing
