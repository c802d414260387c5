// How closely the Windows console edition's clock keeps the game's pauses (run under Wine by
// bench/run): how late each of the game's lengths wakes when it starts afresh (as after a key),
// the drift of a run of 100 ms pauses back to back (as a tune's notes follow one another), and
// the CPU time the whole took, which shows there is no busy wait. Each pause watches an input
// handle that nothing signals, as a pause watches the console.
#include "bench/figures.h"
#include "bench/pause_runs.h"
#include "devices/windows/windows_clock.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using ostavel::devices::monotonic_now;

class IdleWatch final : public ostavel::devices::PauseWatch {
public:
    IdleWatch() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~IdleWatch() override { CloseHandle(event_); }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    ostavel::devices::NativeHandle waitable() const override { return event_; }
    void look() override {}

private:
    HANDLE event_;
};

// One run of the game's lengths, each after a rest that ends with a key, so that it starts
// afresh.
std::vector<double> fresh_pause_overshoots(std::size_t first) {
    IdleWatch watch;
    std::uint64_t keys = 0;
    ostavel::devices::WindowsClock clock{&watch, &keys};
    return ostavel::bench::fresh_pause_overshoots(clock, first, [&keys] {
        std::this_thread::sleep_for(milliseconds{10});
        ++keys;
    });
}

double drift_of_tune_ms() {
    IdleWatch watch;
    ostavel::devices::WindowsClock clock{&watch};
    return ostavel::bench::drift_of_tune_ms(clock);
}

double process_cpu_ms() {
    FILETIME created{}, ended{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ticks = [](FILETIME t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10'000.0;
}

} // namespace

int main() {
    using ostavel::bench::percentile;
    using ostavel::bench::print_figure;
    // The tune alone first, so that the CPU time is the waits' own.
    const double cpu_before = process_cpu_ms();
    const double drift = drift_of_tune_ms();
    print_figure("windows_pause_drift_100x100ms", drift, "ms");
    print_figure("windows_pause_cpu_per_second_waited", (process_cpu_ms() - cpu_before) / 10.0,
                 "ms");
    // 60 runs of the 7 lengths side by side: 420 pauses, so that the 99th percentile is not one
    // stray wake-up. Sleeping threads do not disturb one another's wake-ups.
    std::mutex guard;
    std::vector<double> overshoots;
    {
        std::vector<std::jthread> players;
        for (std::size_t run = 0; run < 60; ++run)
            players.emplace_back([&, run] {
                const auto mine = fresh_pause_overshoots(run);
                const std::lock_guard lock(guard);
                overshoots.insert(overshoots.end(), mine.begin(), mine.end());
            });
    }
    print_figure("windows_pause_overshoot_median", percentile(overshoots, 0.5), "ms");
    print_figure("windows_pause_overshoot_p99", percentile(overshoots, 0.99), "ms");
    print_figure("windows_pause_overshoot_count", static_cast<double>(overshoots.size()), "pauses");
    return 0;
}
