// What the speaker costs the audio thread: each iteration renders one second of sound at 48 kHz
// in 512-sample callbacks, so the time per iteration is the cost of one second of audio and the
// "x_realtime" rate says how many seconds of audio one core renders per second.

#include "devices/devices.h"
#include "devices/speaker/speaker_stream.h"
#include "devices/speaker/square_wave.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

namespace {

using namespace ostavel::devices;

constexpr int rate = 48000;
constexpr std::size_t buffer = 512;

void report_realtime(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// One second of the wave a benchmark iteration, buffer by buffer.
void render_seconds(benchmark::State& state, SquareWave& wave) {
    std::array<std::int16_t, buffer> out{};
    for (auto _ : state) {
        for (std::size_t done = 0; done < rate; done += buffer) {
            wave.render(out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    report_realtime(state);
}

void render_note(benchmark::State& state) {
    SquareWave wave(rate);
    wave.start(timer_pitch(static_cast<std::int16_t>(state.range(0))));
    render_seconds(state, wave);
}
BENCHMARK(render_note)->Arg(125)->Arg(2000);

void render_silence(benchmark::State& state) {
    SquareWave wave(rate);
    render_seconds(state, wave);
}
BENCHMARK(render_silence);

// The whole callback path as the game drives it: a 100 ms beep every 200 ms, pushed from the
// game's side, taken, placed and rendered around.
void render_stream_with_beeps(benchmark::State& state) {
    ChangeQueue changes;
    StreamSignals signals;
    SpeakerStream stream(rate, buffer, signals);
    std::array<std::int16_t, buffer> out{};
    auto now = std::chrono::steady_clock::time_point{};
    const auto per_buffer = std::chrono::microseconds{buffer * 1'000'000 / rate};
    std::int64_t buffers = 0;
    for (auto _ : state) {
        for (std::size_t done = 0; done < rate; done += buffer, ++buffers) {
            if (buffers % 19 == 0)
                changes.push({now, buffers % 38 == 0 ? timer_pitch(1000) : 0.0});
            stream.render(out, now, changes);
            benchmark::DoNotOptimize(out.data());
            now += per_buffer;
        }
    }
    report_realtime(state);
}
BENCHMARK(render_stream_with_beeps);

} // namespace

BENCHMARK_MAIN();
