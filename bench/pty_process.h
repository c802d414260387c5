#pragma once

// The real game as a process on a pseudo-terminal, as a player starts it in a terminal window
// (testing/pty_process.h), with what the benchmarks that play the binary measure of it.

#include "bench/figures.h"
#include "testing/pty_process.h"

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

using Settings = ostavel::testing::Settings;
using ostavel::testing::settings_of;
using Failure = ostavel::testing::PtyFailure;

inline double to_ms(nanoseconds length) {
    return duration<double, std::milli>(length).count();
}

// The real game on a pseudo-terminal, measured: its CPU time, its threads' wake-ups, its memory.
// A wait that does not see what it waits for fails the measurement (it throws).
class PtyProcess : public ostavel::testing::PtyProcess {
public:
    using ostavel::testing::PtyProcess::PtyProcess;

    // Reads the screen until `text` has appeared on it since the last wait; when it did.
    Clock::time_point wait_for(std::string_view text, milliseconds patience = 5s) {
        if (const auto found = ostavel::testing::PtyProcess::wait_for(text, patience))
            return *found;
        if (hung_up())
            throw Failure("the program left the terminal before \"" + std::string(text) + "\"");
        throw Failure("no \"" + std::string(text) + "\" on the screen");
    }

    // Waits for the next output after a key; when it came. Then reads what follows at once.
    Clock::time_point wait_for_echo(milliseconds patience = 1s) {
        const std::size_t before = screen().size();
        const auto deadline = Clock::now() + patience;
        while (screen().size() == before) {
            if (Clock::now() >= deadline)
                throw Failure("a key was not echoed");
            terminal().read(patience);
        }
        const auto echoed = terminal().last_read();
        while (terminal().read(1ms)) {
        }
        return echoed;
    }

    // The CPU time of the whole process so far, its ended threads included.
    nanoseconds cpu_time() const {
        clockid_t id;
        timespec used{};
        if (clock_getcpuclockid(pid(), &id) != 0 || clock_gettime(id, &used) != 0)
            throw Failure("the process's CPU clock cannot be read");
        return seconds{used.tv_sec} + nanoseconds{used.tv_nsec};
    }

    // How often each of its threads has gone to sleep and woken up so far (their context
    // switches), by thread id; threads that have ended are not there.
    std::map<long, long> wakeups_by_thread() const {
        std::map<long, long> counts;
        const auto tasks = std::filesystem::path("/proc") / std::to_string(pid()) / "task";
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
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with(field))
                return std::stol(line.substr(field.size()));
        throw Failure("no " + std::string(field) + " in /proc");
    }

    // Waits for the program's own end, reading the screen meanwhile and looking for the end
    // every `look`; its status and usage.
    std::pair<int, rusage> wait_for_end(milliseconds patience, milliseconds look = 10ms) {
        const auto status = ostavel::testing::PtyProcess::wait_for_end(patience, look, [this] {
            peak_private_kib_ = std::max(peak_private_kib_, private_kib_if_running());
        });
        if (!status)
            throw Failure("the program did not end");
        return {*status, usage()};
    }

    // The largest private resident memory seen while waiting for the end, in KiB.
    long peak_private_kib() const { return peak_private_kib_; }

private:
    long private_kib_if_running() const {
        try {
            return resident_kib("RssAnon:");
        } catch (const std::exception&) {
            return 0; // ended meanwhile
        }
    }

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
