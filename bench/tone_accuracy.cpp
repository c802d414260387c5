// How true the speaker sounds on a sound card, and what opening the card costs. Each note is
// played through SDL's disk audio driver, timed by the real clock as the game times it (tone,
// pause, quiet), and measured in the file the driver writes: its pitch against the interval
// timer's (1193181 / (1193181 div f)), its length against the pause, and its start and stop
// against the wave's own edges (a step from silence larger than an edge would be a click).

#include "bench/figure_reporter.h"
#include "devices/sdl_speaker.h"
#include "devices/square_wave.h"
#include "devices/system_clock.h"
#include "tests/devices/disk_audio.h"
#include "tests/devices/signal_analysis.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ostavel::bench::figure;
using ostavel::devices::SdlSpeaker;
using ostavel::devices::SystemClock;
using ostavel::testing::Samples;

constexpr int sample_rate = 48000;
// A 512-sample buffer lasts 10.67 ms: sleeping 11 ms a buffer keeps the driver just behind the
// real clock, as a card that takes samples no faster than it plays them.
constexpr const char* disk_delay_ms = "11";

struct Note {
    std::int16_t hertz;
    milliseconds length;
};

// Notes of the pipe, the beeps and the festival, from the lowest to the highest pitch.
constexpr std::array notes{Note{125, 250ms}, Note{500, 100ms}, Note{1000, 2000ms},
                           Note{1125, 500ms}, Note{2000, 150ms}};

struct Heard {
    double hertz;
    double length_ms;
    // The largest step between neighbouring samples over the start and stop ramps, and in the
    // steady note between them.
    int ramp_step;
    int edge_step;
};

int largest_step(Samples samples) {
    int largest = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i + 1] - samples[i]));
    return largest;
}

std::optional<Heard> play(const Note& note) {
    const ostavel::testing::DiskDriver disk("bench-tone", disk_delay_ms);
    {
        SdlSpeaker speaker;
        if (!speaker.wait_until_open())
            return std::nullopt;
        SystemClock clock;
        clock.wait(50ms);
        speaker.sound(note.hertz);
        clock.wait(note.length);
        speaker.silence();
        speaker.close();
    }
    const auto samples = disk.samples();
    const auto extent = ostavel::testing::sounding_extent(samples);
    if (!extent)
        return std::nullopt;
    const Samples all{samples};
    const auto ramp =
        static_cast<std::size_t>(ostavel::devices::SquareWave(sample_rate).ramp_samples());
    const auto margin = static_cast<std::size_t>(sample_rate / 500); // 2 ms past the ramps
    if (extent->first == 0 || extent->end >= samples.size() || extent->length() < 4 * margin)
        return std::nullopt;
    const auto steady = all.subspan(extent->first + margin, extent->length() - 2 * margin);
    // Each ramp with the silent sample beside it.
    const int start_step = largest_step(all.subspan(extent->first - 1, ramp + 2));
    const int stop_step = largest_step(all.subspan(extent->end - ramp - 1, ramp + 2));
    // The note lasts from the first sample of its rise to the first of its fade: the fade after
    // the stop is the wave's own soft edge, heard as the end of the note, not as more of it.
    return Heard{ostavel::testing::measured_hertz(steady, sample_rate),
                 1000.0 * static_cast<double>(extent->length() - ramp) / sample_rate,
                 std::max(start_step, stop_step), largest_step(steady)};
}

void ToneAccuracy(benchmark::State& state) {
    double worst_pitch_error = 0;
    double worst_length_error = 0;
    double worst_ramp_share = 0;
    for (auto _ : state) {
        for (const auto& note : notes) {
            const auto heard = play(note);
            if (!heard) {
                state.SkipWithError("the disk audio driver gave no note to measure");
                return;
            }
            const double expected = ostavel::devices::timer_pitch(note.hertz);
            const double pitch_error = 100.0 * std::abs(heard->hertz - expected) / expected;
            const double length_error =
                std::abs(heard->length_ms - duration<double, std::milli>(note.length).count());
            const std::string name = "tone_" + std::to_string(note.hertz) + "hz";
            figure(state, name + "_pitch", heard->hertz, "Hz");
            figure(state, name + "_pitch_error", pitch_error, "%");
            figure(state, name + "_" + std::to_string(note.length.count()) + "ms_length",
                   heard->length_ms, "ms");
            worst_pitch_error = std::max(worst_pitch_error, pitch_error);
            worst_length_error = std::max(worst_length_error, length_error);
            worst_ramp_share = std::max(worst_ramp_share,
                                        static_cast<double>(heard->ramp_step) / heard->edge_step);
        }
    }
    figure(state, "tone_pitch_error_max", worst_pitch_error, "%");
    figure(state, "tone_length_error_max", worst_length_error, "ms");
    // At most 1 is click-free: no step at a start or stop is larger than the wave's own edges.
    figure(state, "tone_start_stop_step_of_edge_max", worst_ramp_share, "x");
}
BENCHMARK(ToneAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the speaker's start to the device playing (or found missing), on the speaker's own
// thread; the game does not wait for it.
void open_device(benchmark::State& state, const char* driver) {
    std::optional<ostavel::testing::Environment> chosen;
    if (driver != nullptr)
        chosen.emplace(std::initializer_list<std::pair<const char*, std::string>>{
            {"SDL_AUDIODRIVER", driver}});
    bool plays = false;
    for (auto _ : state) {
        SdlSpeaker speaker;
        plays = speaker.wait_until_open();
        state.PauseTiming();
        speaker.close();
        state.ResumeTiming();
    }
    const std::string which = driver != nullptr ? driver : plays ? "default_device" : "no_device";
    ostavel::bench::time_is_figure(state, "sdl_audio_open_" + which);
}

void SdlOpenDummy(benchmark::State& state) {
    open_device(state, "dummy");
}
void SdlOpenDefault(benchmark::State& state) {
    open_device(state, nullptr);
}
BENCHMARK(SdlOpenDummy)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SdlOpenDefault)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ostavel::bench::figures_main(argc, argv);
}
