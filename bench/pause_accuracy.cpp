// How closely the real clock keeps the game's pauses, run back to back as the notes of a tune:
// every pause's lateness past the moment it should end (the run's start plus the lengths so
// far; mean and worst), the drift of the whole run (its time less the sum of the lengths), and
// the CPU time spent, which shows there is no busy wait. A last case puts a gap longer than
// the clock's rhythm gap between the pauses, so each starts afresh and lateness adds up.
#include "devices/key_decoder.h"
#include "devices/system_clock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono;
using ostavel::devices::monotonic_now;

// A watch on a pipe nobody writes to: the pause polls its input, as it does on a terminal.
class IdleWatch final : public ostavel::devices::PauseWatch {
public:
    IdleWatch() {
        if (pipe(ends_) != 0)
            ends_[0] = ends_[1] = -1;
    }
    ~IdleWatch() override {
        close(ends_[0]);
        close(ends_[1]);
    }
    int descriptor() const override { return ends_[0]; }
    void look() override {}

private:
    int ends_[2];
};

void measure_pauses(benchmark::State& state, ostavel::devices::PauseWatch* watch,
                    milliseconds gap = milliseconds{0}) {
    const milliseconds length{state.range(0)};
    const int count = static_cast<int>(state.range(1));
    ostavel::devices::SystemClock clock{watch};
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

BENCHMARK_MAIN();
