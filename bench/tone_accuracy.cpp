// How true the speaker sounds on a sound card, and what opening the card costs. Each note is
// played through SDL's disk audio driver, timed by the real clock as the game times it (tone,
// pause, quiet), and measured in the file the driver writes: its pitch against the interval
// timer's (1193181 / (1193181 div f)), its length against the pause, and its start and stop
// against the wave's own edges (a step from silence larger than an edge would be a click). The
// notes are played twice: on the device opened at the start, and on one the note itself opens
// again after the speaker closed it for quiet.

#include "bench/figure_reporter.h"
#include "devices/speaker/sdl_speaker.h"
#include "devices/speaker/square_wave.h"
#include "devices/terminal/system_clock.h"
#include "testing/disk_audio.h"
#include "testing/signal_analysis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ostavel::bench::figure;
using ostavel::devices::SdlSpeaker;
using ostavel::devices::SystemClock;
using ostavel::testing::largest_step;
using ostavel::testing::Samples;

constexpr int sample_rate = 48000;
// The speaker's buffer of 960 samples lasts 20 ms: sleeping 21 ms a buffer keeps the driver just
// behind the real clock, as a card that takes samples no faster than it plays them.
constexpr const char* disk_delay_ms = "21";
// A short quiet spell, so that the device is soon closed for the notes played after it.
constexpr auto short_quiet_spell = 20ms;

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

// Waits at most a second for the speaker to have closed its device for quiet. Where the system
// does not list threads, waits the whole second, which is far more than the spell takes.
bool device_closed() {
    for (int tries = 0; tries < 500; ++tries) {
        const auto threads = ostavel::testing::sdl_threads();
        if (threads && threads->empty())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return !ostavel::testing::sdl_threads();
}

enum class Device { open_at_start, opened_by_the_note };

std::optional<Heard> play(const Note& note, Device device) {
    // The driver empties its file when it opens it again: the note is alone in it either way.
    const ostavel::testing::DiskDriver disk("bench-tone", disk_delay_ms);
    {
        SdlSpeaker speaker([] { return steady_clock::now(); },
                           device == Device::open_at_start ? ostavel::devices::default_quiet_spell
                                                           : short_quiet_spell);
        if (!speaker.wait_until_open())
            return std::nullopt;
        // The note comes after a key, as the game's notes after a quiet do: its pause starts
        // afresh instead of keeping to the timeline of the pause before.
        std::uint64_t keys = 0;
        SystemClock clock{nullptr, &keys};
        clock.wait(50ms);
        if (device == Device::opened_by_the_note && !device_closed())
            return std::nullopt;
        ++keys;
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

// Every note on `device`, each figure named from `prefix`; each note's own figures only when
// `each_note`.
void measure_notes(benchmark::State& state, Device device, const std::string& prefix,
                   bool each_note) {
    double worst_pitch_error = 0;
    double worst_length_error = 0;
    double worst_ramp_share = 0;
    for (auto _ : state) {
        for (const auto& note : notes) {
            const auto heard = play(note, device);
            if (!heard) {
                state.SkipWithError("the disk audio driver gave no note to measure");
                return;
            }
            const double expected = ostavel::devices::timer_pitch(note.hertz);
            const double pitch_error = 100.0 * std::abs(heard->hertz - expected) / expected;
            const double length_error =
                std::abs(heard->length_ms - duration<double, std::milli>(note.length).count());
            const std::string name = prefix + "_" + std::to_string(note.hertz) + "hz";
            if (each_note) {
                figure(state, name + "_pitch", heard->hertz, "Hz");
                figure(state, name + "_pitch_error", pitch_error, "%");
                figure(state, name + "_" + std::to_string(note.length.count()) + "ms_length",
                       heard->length_ms, "ms");
            }
            worst_pitch_error = std::max(worst_pitch_error, pitch_error);
            worst_length_error = std::max(worst_length_error, length_error);
            worst_ramp_share = std::max(worst_ramp_share,
                                        static_cast<double>(heard->ramp_step) / heard->edge_step);
        }
    }
    figure(state, prefix + "_pitch_error_max", worst_pitch_error, "%");
    figure(state, prefix + "_length_error_max", worst_length_error, "ms");
    // At most 1 is click-free: no step at a start or stop is larger than the wave's own edges.
    figure(state, prefix + "_start_stop_step_of_edge_max", worst_ramp_share, "x");
}

void ToneAccuracy(benchmark::State& state) {
    measure_notes(state, Device::open_at_start, "tone", true);
}
void ToneAfterQuiet(benchmark::State& state) {
    measure_notes(state, Device::opened_by_the_note, "tone_after_quiet", false);
}
BENCHMARK(ToneAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ToneAfterQuiet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The clock the speaker stamps and times by, noting when the audio callback first asks it the
// time after `arm()`: the moment the first samples of a device opened again are rendered.
class FirstCallbackClock {
public:
    ostavel::devices::SteadyClock clock() const {
        return [seen = seen_] {
            const auto now = steady_clock::now();
            if (seen->armed && std::this_thread::get_id() != seen->game) {
                std::int64_t none = 0;
                seen->at.compare_exchange_strong(none, now.time_since_epoch().count());
            }
            return now;
        };
    }
    void arm() { seen_->armed = true; }
    std::optional<steady_clock::time_point> seen() const {
        const auto at = seen_->at.load();
        if (at == 0)
            return std::nullopt;
        return steady_clock::time_point{steady_clock::duration{at}};
    }

private:
    struct Seen {
        std::thread::id game = std::this_thread::get_id();
        std::atomic<bool> armed{false};
        std::atomic<std::int64_t> at{0};
    };
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// From a note made while the speaker has its device closed for quiet to the first samples of
// the device opened again for it: how late the first note after a quiet would be heard, were it
// not placed by the stream's latency (and beyond that, delayed with what follows it).
std::optional<double> reopen_ms() {
    FirstCallbackClock watch;
    SdlSpeaker speaker(watch.clock(), short_quiet_spell);
    if (!speaker.wait_until_open())
        return std::nullopt;
    std::this_thread::sleep_for(50ms);
    if (!device_closed())
        return std::nullopt;
    watch.arm();
    const auto asked = steady_clock::now();
    speaker.sound(1000);
    for (int tries = 0; tries < 1000 && !watch.seen(); ++tries)
        std::this_thread::sleep_for(100us);
    speaker.silence();
    speaker.close();
    if (!watch.seen())
        return std::nullopt;
    return duration<double, std::milli>(*watch.seen() - asked).count();
}

void reopen_device(benchmark::State& state, const char* name,
                   std::initializer_list<std::pair<const char*, std::string>> settings) {
    const ostavel::testing::Environment chosen(settings);
    std::vector<double> times;
    for (auto _ : state) {
        const auto time = reopen_ms();
        if (!time) {
            state.SkipWithError("the device did not close for quiet, or did not open again");
            return;
        }
        times.push_back(*time);
    }
    std::sort(times.begin(), times.end());
    figure(state, std::string("sdl_audio_reopen_") + name + "_median", times[times.size() / 2],
           "ms");
    figure(state, std::string("sdl_audio_reopen_") + name + "_max", times.back(), "ms");
}

void SdlReopenDummy(benchmark::State& state) {
    reopen_device(state, "dummy", {{"SDL_AUDIODRIVER", "dummy"}});
}
void SdlReopenDisk(benchmark::State& state) {
    reopen_device(state, "disk",
                  {{"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", "/dev/null"},
                   {"SDL_DISKAUDIODELAY", disk_delay_ms}});
}
BENCHMARK(SdlReopenDummy)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SdlReopenDisk)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ostavel::bench::figures_main(argc, argv);
}
