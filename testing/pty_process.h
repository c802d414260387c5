#pragma once

// A program on a pseudo-terminal of 80 by 25 that leads its own session, as a terminal window
// starts it: the real game as the heard tests and the benchmarks play it. The terminal answers
// the question where its cursor is, as terminals do.

#include "testing/pty_terminal.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ostavel::testing {

// Variables to set (a value) or to remove (nothing) in the child's environment.
using Settings = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Variables to set, as a sound card or a sound server gives them, as Settings.
Settings settings_of(const std::vector<std::pair<std::string, std::string>>& variables);

class PtyProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `command` (looked for on PATH unless it names a path) with `settings` applied.
    PtyProcess(const std::vector<std::string>& command, const Settings& settings);
    // Kills the program if it has not ended.
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    void type(std::string_view keys) const { terminal_.type(keys); }
    void signal(int number) const;

    // Reads the screen until `text` has appeared on it since the last wait; when it was read.
    // Nothing when the patience ran out or the program left the terminal first.
    std::optional<Clock::time_point>
    wait_for(std::string_view text, std::chrono::milliseconds patience = std::chrono::seconds{10});
    // Keeps reading the screen, so that the program is never held up writing to it.
    void keep_reading(std::chrono::nanoseconds length);
    // Waits for the program's own end, reading the screen and calling `each_look` (when there
    // is one) every `look` meanwhile; its wait status, or nothing when it did not end in time.
    std::optional<int> wait_for_end(std::chrono::milliseconds patience = std::chrono::seconds{10},
                                    std::chrono::milliseconds look = std::chrono::milliseconds{10},
                                    const std::function<void()>& each_look = {});
    // What the program used, once wait_for_end has seen it end.
    const rusage& usage() const { return usage_; }

    const std::string& screen() const { return terminal_.output(); }
    // Whether the program has left the terminal (it has ended, or closed it).
    bool hung_up() const { return terminal_.hung_up(); }

protected:
    PtyTerminal& terminal() { return terminal_; }

private:
    [[noreturn]] void run(const std::vector<std::string>& command, const Settings& settings);

    PtyTerminal terminal_;
    pid_t pid_ = -1;
    Clock::time_point started_;
    std::size_t searched_ = 0;
    bool ended_ = false;
    rusage usage_{};
};

} // namespace ostavel::testing
