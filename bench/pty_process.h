#pragma once

// The real game as a process on a pseudo-terminal, as a player starts it in a terminal window:
// what the benchmarks that play the binary stand on.

#include "bench/figures.h"
#include "testing/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostavel::bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Variables to set (a value) or to remove (nothing) in the child's environment.
using Settings = std::vector<std::pair<std::string, std::optional<std::string>>>;

using Failure = ostavel::testing::PtyFailure;

inline double to_ms(nanoseconds length) {
    return duration<double, std::milli>(length).count();
}

// A program on a pseudo-terminal of 80 by 25 that leads its own session, as a terminal window
// starts it. The terminal answers the question where its cursor is, as terminals do.
class PtyProcess {
public:
    PtyProcess(const std::vector<std::string>& command, const Settings& settings)
        : terminal_(80, 25) {
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ < 0)
            throw Failure("no process");
        if (pid_ == 0)
            run(command, settings);
        // The terminal hangs up once the program has gone.
        terminal_.close_slave();
    }
    ~PtyProcess() {
        if (!ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    void type(std::string_view keys) const { terminal_.type(keys); }

    // Reads the screen until `text` has appeared on it since the last wait; when it did.
    Clock::time_point wait_for(std::string_view text, milliseconds patience = 5s) {
        const auto found = terminal_.read_until(text, searched_, patience);
        if (found) {
            searched_ = *found;
            return terminal_.last_read();
        }
        if (terminal_.hung_up())
            throw Failure("the program left the terminal before \"" + std::string(text) + "\"");
        throw Failure("no \"" + std::string(text) + "\" on the screen");
    }

    // Waits for the next output after a key; when it came. Then reads what follows at once.
    Clock::time_point wait_for_echo(milliseconds patience = 1s) {
        const std::size_t before = terminal_.output().size();
        const auto deadline = Clock::now() + patience;
        while (terminal_.output().size() == before) {
            if (Clock::now() >= deadline)
                throw Failure("a key was not echoed");
            terminal_.read(patience);
        }
        const auto echoed = terminal_.last_read();
        while (terminal_.read(1ms)) {
        }
        return echoed;
    }

    // Keeps reading the screen (so that the program is never held up writing) for a while.
    void keep_reading(nanoseconds length) {
        const auto until = Clock::now() + length;
        while (Clock::now() < until)
            terminal_.read(duration_cast<milliseconds>(until - Clock::now()) + 1ms);
    }

    // The CPU time of the whole process so far, its ended threads included.
    nanoseconds cpu_time() const {
        clockid_t id;
        timespec used{};
        if (clock_getcpuclockid(pid_, &id) != 0 || clock_gettime(id, &used) != 0)
            throw Failure("the process's CPU clock cannot be read");
        return seconds{used.tv_sec} + nanoseconds{used.tv_nsec};
    }

    // How often each of its threads has gone to sleep and woken up so far (their context
    // switches), by thread id; threads that have ended are not there.
    std::map<long, long> wakeups_by_thread() const {
        std::map<long, long> counts;
        const auto tasks = std::filesystem::path("/proc") / std::to_string(pid_) / "task";
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line))
                if (line.starts_with("voluntary_ctxt_switches:"))
                    counts[std::stol(task.path().filename().string())] =
                        std::stol(line.substr(line.find(':') + 1));
        }
        return counts;
    }

    // Reads the screen for `length`, and tells how often the threads woke up meanwhile. Looked
    // at every 100 ms, so that a thread ending meanwhile (the sound device's, closed for quiet)
    // keeps what it did until then; one that lives less than that between two looks is missed.
    long keep_reading_counting_wakeups(nanoseconds length) {
        const auto first = wakeups_by_thread();
        auto last = first;
        const auto until = Clock::now() + length;
        while (Clock::now() < until) {
            keep_reading(std::min<nanoseconds>(100ms, until - Clock::now()));
            for (const auto& [thread, count] : wakeups_by_thread())
                last[thread] = count;
        }
        long woken = 0;
        for (const auto& [thread, count] : last) {
            const auto before = first.find(thread);
            woken += count - (before != first.end() ? before->second : 0);
        }
        return woken;
    }

    // Resident memory now, in KiB: all of it (shared libraries' pages counted in full), or only
    // the process's own ("RssAnon": its heap, stacks and data).
    long resident_kib(std::string_view field = "VmRSS:") const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with(field))
                return std::stol(line.substr(field.size()));
        throw Failure("no " + std::string(field) + " in /proc");
    }

    // Waits for the program's own end, reading the screen meanwhile and looking for the end
    // every `look`; its status and usage.
    std::pair<int, rusage> wait_for_end(milliseconds patience, milliseconds look = 10ms) {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            int status = 0;
            rusage usage{};
            const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
            if (done == pid_) {
                ended_ = true;
                return {status, usage};
            }
            if (Clock::now() >= deadline)
                throw Failure("the program did not end");
            terminal_.read(look);
            peak_private_kib_ = std::max(peak_private_kib_, private_kib_if_running());
        }
    }

    // The largest private resident memory seen while waiting for the end, in KiB.
    long peak_private_kib() const { return peak_private_kib_; }

    const std::string& screen() const { return terminal_.output(); }

private:
    [[noreturn]] void run(const std::vector<std::string>& command, const Settings& settings) {
        close(terminal_.master());
        ostavel::testing::take_as_terminal(terminal_.slave());
        for (const auto& [name, value] : settings) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        ostavel::testing::reset_signals();
        std::vector<char*> arguments;
        for (const auto& word : command)
            arguments.push_back(const_cast<char*>(word.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }

    long private_kib_if_running() const {
        try {
            return resident_kib("RssAnon:");
        } catch (const std::exception&) {
            return 0; // ended meanwhile
        }
    }

    ostavel::testing::PtyTerminal terminal_;
    pid_t pid_ = -1;
    Clock::time_point started_;
    std::size_t searched_ = 0;
    bool ended_ = false;
    long peak_private_kib_ = 0;
};

// Runs one measurement; a failure is reported under the figure's name and the others go on.
inline void measure(const std::string& name, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& failure) {
        print_unavailable(name, failure.what());
    }
}

} // namespace ostavel::bench
