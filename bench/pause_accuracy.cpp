// How closely the real clock keeps the game's pauses, run back to back as the notes of a tune:
// every pause's lateness past the moment it should end (the run's start plus the lengths so
// far; mean and worst), the drift of the whole run (its time less the sum of the lengths), and
// the CPU time spent, which shows there is no busy wait. A last case puts a gap ended by a key
// between the pauses, so each starts afresh and lateness adds up.
//
// GamePauses gives the figures of the game's own pauses: how late each of the game's lengths
// wakes when it starts afresh (as after a key), and the drift of a run of 100 ms pauses.
#include "bench/figure_reporter.h"
#include "bench/pause_runs.h"
#include "devices/terminal/system_clock.h"
#include "devices/terminal/terminal_keyboard.h"
#include "devices/vt/key_decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono;
using ostavel::devices::monotonic_now;

// A keyboard on a pipe nobody writes to, watched by the pause as a terminal's is.
class IdleWatch final : public ostavel::devices::PauseWatch {
public:
    IdleWatch() = default;
    ~IdleWatch() override {
        close(ends_[0]);
        close(ends_[1]);
    }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    void watch_until(ostavel::devices::MonotonicTime deadline) override {
        while (keyboard_.take_input(deadline)) {
        }
    }

private:
    static std::array<int, 2> open_pipe() {
        std::array<int, 2> ends{-1, -1};
        if (pipe(ends.data()) != 0)
            ends = {-1, -1};
        return ends;
    }

    std::array<int, 2> ends_ = open_pipe();
    ostavel::devices::TerminalKeyboard keyboard_{ends_[0], true, 127};
};

void measure_pauses(benchmark::State& state, ostavel::devices::PauseWatch* watch,
                    milliseconds gap = milliseconds{0}) {
    const milliseconds length{state.range(0)};
    const int count = static_cast<int>(state.range(1));
    // A gap between the pauses ends with a key, as the player's do.
    std::uint64_t keys = 0;
    ostavel::devices::SystemClock clock{watch, &keys};
    double total_overshoot = 0;
    double worst_overshoot = 0;
    double drift = 0;
    int pauses = 0;
    for (auto _ : state) {
        const auto run_start = monotonic_now();
        auto due = run_start;
        for (int i = 0; i < count; ++i) {
            if (gap > milliseconds{0}) {
                ostavel::devices::sleep_until(monotonic_now() + gap);
                ++keys;
                due = monotonic_now();
            }
            clock.wait(length);
            due += length;
            const double overshoot = duration<double, std::micro>(monotonic_now() - due).count();
            total_overshoot += overshoot;
            worst_overshoot = std::max(worst_overshoot, overshoot);
            ++pauses;
        }
        const auto asked = (length + gap) * count;
        drift = duration<double, std::micro>(monotonic_now() - run_start - asked).count();
    }
    state.counters["mean_overshoot_us"] = total_overshoot / pauses;
    state.counters["worst_overshoot_us"] = worst_overshoot;
    state.counters["drift_of_run_us"] = drift;
}

void Pauses(benchmark::State& state) {
    measure_pauses(state, nullptr);
}

void PausesWatchingInput(benchmark::State& state) {
    IdleWatch watch;
    measure_pauses(state, &watch);
}

void PausesApart(benchmark::State& state) {
    measure_pauses(state, nullptr, milliseconds{10});
}

// Arguments: the pause's length in milliseconds, the pauses in one run.
BENCHMARK(Pauses)->Args({10, 100})->Args({1, 200})->Args({250, 8})->Iterations(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK(PausesWatchingInput)->Args({10, 100})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PausesApart)->Args({10, 100})->Iterations(1)->Unit(benchmark::kMillisecond);

// One run of the game's lengths, each pause after a rest that ends with a key, so that it
// starts afresh.
std::vector<double> fresh_pause_overshoots(std::size_t first) {
    IdleWatch watch;
    std::uint64_t keys = 0;
    ostavel::devices::SystemClock clock{&watch, &keys};
    return ostavel::bench::fresh_pause_overshoots(clock, first, [&keys] {
        ostavel::devices::sleep_until(monotonic_now() + milliseconds{10});
        ++keys;
    });
}

double drift_of_tune_ms() {
    IdleWatch watch;
    ostavel::devices::SystemClock clock{&watch};
    return ostavel::bench::drift_of_tune_ms(clock);
}

// The lengths add up to minutes: each run of them has a thread of its own, all at once, and the
// tune plays beside them. Sleeping threads do not disturb one another's wake-ups. The CPU time
// the whole process spends over them, for each second paused, shows that a pause is idle.
void GamePauses(benchmark::State& state) {
    const auto runs = static_cast<std::size_t>(state.range(0));
    std::vector<double> overshoots;
    double drift = 0;
    const std::clock_t cpu_before = std::clock();
    for (auto _ : state) {
        std::mutex guard;
        std::vector<std::jthread> players;
        for (std::size_t run = 0; run < runs; ++run)
            players.emplace_back([&, run] {
                const auto mine = fresh_pause_overshoots(run);
                const std::lock_guard lock(guard);
                overshoots.insert(overshoots.end(), mine.begin(), mine.end());
            });
        players.emplace_back([&] { drift = drift_of_tune_ms(); });
    }
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC;
    milliseconds paused{seconds{10}};
    for (const auto length : ostavel::bench::game_lengths)
        paused += length * runs;
    using ostavel::bench::percentile;
    ostavel::bench::figure(state, "pause_overshoot_median", percentile(overshoots, 0.5), "ms");
    ostavel::bench::figure(state, "pause_overshoot_p99", percentile(overshoots, 0.99), "ms");
    ostavel::bench::figure(state, "pause_overshoot_count", static_cast<double>(overshoots.size()),
                           "pauses");
    ostavel::bench::figure(state, "pause_drift_100x100ms", drift, "ms");
    ostavel::bench::figure(state, "pause_cpu_per_second_paused",
                           cpu_ms / duration<double>(paused).count(), "ms");
}

// 60 runs of the 7 lengths: 420 pauses, so that the 99th percentile is not one stray wake-up.
BENCHMARK(GamePauses)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decoder over a mix of typing, arrows, function keys and a paste.
void DecodeKeys(benchmark::State& state) {
    std::string input;
    while (input.size() < 64 * 1024)
        input += "hello 42\r\x1b[D\x1b[C\x1b[15~\x1b[200~pasted\x1b[201~\x1b[1;5D\x7f";
    for (auto _ : state) {
        ostavel::devices::KeyDecoder decoder;
        std::size_t keys = 0;
        for (const char c : input) {
            decoder.feed(static_cast<std::uint8_t>(c));
            while (decoder.has_key()) {
                decoder.take_key();
                ++keys;
            }
        }
        benchmark::DoNotOptimize(keys);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

BENCHMARK(DecodeKeys);

} // namespace

int main(int argc, char** argv) {
    return ostavel::bench::figures_main(argc, argv);
}
