// The real game's sound as a player hears it, in figures: the game on a pseudo-terminal, played
// by keys, its speaker on the virtual sound card (a ring of 2, 4 or 8 buffers drained in real
// time, stamped with the moment each buffer is heard) and through the null sinks of PulseAudio
// and PipeWire. How far each part of the error beep is from its asked length after a quiet and
// after the device reopened, how long from Enter to the first heard sample, how a card slow to
// open delays it; the CPU time the game and the sound server take with the device open and,
// a few seconds after a note, closed; and how the servers keep the Weaving's long notes whole
// with two cores kept busy.
//
//   bench_heard GAME [--servers | --loaded]
//
// The plays on the cards run side by side (each its own game and card): they mostly wait. The
// plays through the servers run alone, after them; --servers and --loaded run only those.

#include "bench/pty_process.h"
#include "devices/devices.h"
#include "devices/speaker/square_wave.h"
#include "testing/heard_notes.h"
#include "testing/sound_server.h"
#include "testing/virtual_card.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ostavel::bench::Failure;
using ostavel::bench::percentile;
using ostavel::bench::print_figure;
using ostavel::bench::print_unavailable;
using ostavel::bench::PtyProcess;
using ostavel::bench::Settings;
using ostavel::bench::settings_of;
using ostavel::testing::VirtualCard;
using Clock = steady_clock;

constexpr int rate = 48000;
constexpr auto title_prompt = "Select: 1.Start New Game/2.Credits/3.Close  ";
// Longer than the quiet after which the speaker places a note afresh.
constexpr auto long_quiet = 3500ms;
constexpr auto idle_window = 10s;
// The 10 s at a prompt "a few seconds after a note" begin here.
constexpr auto idle_begins = 5s;
// Within the quiet spell after a note: from when the note has been heard out until here, the
// device is open and silent.
constexpr auto device_open_from = 1200ms;
constexpr auto device_open_until = 3s;

struct Part {
    std::int16_t hertz;
    double length_ms;
};
const std::vector<Part> error_beep{{440, 100.0}, {280, 150.0}};

std::int64_t monotonic_ns(Clock::time_point at) {
    return duration_cast<nanoseconds>(at.time_since_epoch()).count();
}

// The worst distance of any part of the error beeps heard in `beeps` from its asked length, in
// ms; a beep whose parts cannot all be found counts as the whole beep lost.
double worst_length_error(ostavel::testing::Samples heard,
                          const std::vector<ostavel::testing::Extent>& beeps) {
    const int ramp = ostavel::devices::SquareWave(rate).ramp_samples();
    std::vector<double> pitches;
    for (const auto& part : error_beep)
        pitches.push_back(ostavel::devices::timer_pitch(part.hertz));
    double worst = 0.0;
    for (const auto& beep : beeps) {
        const auto parts = ostavel::testing::heard_parts(heard, beep, pitches, rate, ramp);
        if (parts.size() != error_beep.size())
            return 250.0;
        for (std::size_t p = 0; p < parts.size(); ++p)
            worst = std::max(worst, std::abs(parts[p].length_ms(rate) - error_beep[p].length_ms));
    }
    return worst;
}

// Ends a game waiting at a prompt the game's own way: Ctrl-C, then a key for "Press any key...".
void end_with_ctrl_c(PtyProcess& game) {
    game.type("\x03");
    game.wait_for("Press any key...");
    game.keep_reading(600ms);
    game.type("k");
    game.wait_for_end(10s);
}

// A wrong answer at the title, which the game answers with the error beep; when Enter was typed.
Clock::time_point error_beep_at_the_title(PtyProcess& game) {
    const auto typed = Clock::now();
    game.type("x\r");
    game.wait_for(title_prompt);
    return typed;
}

// One play on a card of `ring` buffers: error beeps after quiets on the open device, the CPU
// time of the game at its prompt with the device open and silent after the last, and then
// closed for quiet, and one more beep on the device opened again for it.
struct RingPlay {
    int ring;
    VirtualCard card;
    std::unique_ptr<PtyProcess> game;
    std::vector<Clock::time_point> typed;
    double open_cpu_ms_per_second = 0.0;
    double idle_closed_cpu_ms = 0.0;
    std::string failure;

    explicit RingPlay(int depth, const std::string& game_path)
        : ring(depth), card("bench-ring" + std::to_string(depth), {depth, 0ms, 0ms}),
          game(std::make_unique<PtyProcess>(std::vector<std::string>{game_path},
                                            settings_of(card.environment()))) {}

    void play() {
        game->wait_for(title_prompt);
        for (int beep = 0; beep < 3; ++beep) {
            game->keep_reading(long_quiet);
            typed.push_back(error_beep_at_the_title(*game));
        }
        const auto last = typed.back();
        game->keep_reading(last + device_open_from - Clock::now());
        auto before = game->cpu_time();
        const auto open_begins = Clock::now();
        game->keep_reading(last + device_open_until - Clock::now());
        open_cpu_ms_per_second = ostavel::bench::to_ms(game->cpu_time() - before) /
                                 duration<double>(Clock::now() - open_begins).count();
        game->keep_reading(last + idle_begins - Clock::now());
        before = game->cpu_time();
        game->keep_reading(idle_window);
        idle_closed_cpu_ms = ostavel::bench::to_ms(game->cpu_time() - before);
        typed.push_back(error_beep_at_the_title(*game));
        game->keep_reading(500ms);
        end_with_ctrl_c(*game);
    }

    void report() const {
        const std::string name = "heard_ring" + std::to_string(ring);
        if (!failure.empty()) {
            print_unavailable(name, failure);
            return;
        }
        const auto heard = card.heard();
        const auto found = ostavel::testing::beeps(heard.samples);
        // The four error beeps and Ctrl-C's.
        if (found.size() != typed.size() + 1) {
            print_unavailable(name, std::to_string(found.size()) + " beeps heard, not " +
                                        std::to_string(typed.size() + 1));
            return;
        }
        const std::vector after_quiet(found.begin(), found.begin() + 3);
        print_figure(name + "_after_quiet_length_error_max",
                     worst_length_error(heard.samples, after_quiet), "ms");
        print_figure(name + "_after_reopen_length_error_max",
                     worst_length_error(heard.samples, {found[3]}), "ms");
        std::vector<double> latencies;
        for (std::size_t b = 0; b < 3; ++b)
            latencies.push_back(
                static_cast<double>(heard.time_of(static_cast<double>(found[b].first)) -
                                    monotonic_ns(typed[b])) /
                1e6);
        print_figure(name + "_enter_to_first_sample_median", percentile(latencies, 0.5), "ms");
        print_figure(name + "_enter_to_first_sample_max", percentile(latencies, 1.0), "ms");
        print_figure(name + "_after_reopen_enter_to_first_sample",
                     static_cast<double>(heard.time_of(static_cast<double>(found[3].first)) -
                                         monotonic_ns(typed[3])) /
                         1e6,
                     "ms");
        print_figure(name + "_device_open_cpu", open_cpu_ms_per_second, "ms/s");
        print_figure(name + "_idle_prompt_cpu_device_closed", idle_closed_cpu_ms, "ms");
        print_figure(name + "_ran_dry", heard.times_ran_dry, "times");
    }
};

// The error beep typed at once, while a card slow to open is still opening at the game's start.
struct SlowOpenPlay {
    milliseconds open;
    VirtualCard card;
    std::unique_ptr<PtyProcess> game;
    Clock::time_point typed;
    std::string failure;

    SlowOpenPlay(milliseconds slowness, const std::string& game_path)
        : open(slowness), card("bench-open" + std::to_string(slowness.count()), {2, slowness, 0ms}),
          game(std::make_unique<PtyProcess>(std::vector<std::string>{game_path},
                                            settings_of(card.environment()))) {}

    void play() {
        game->wait_for(title_prompt);
        typed = error_beep_at_the_title(*game);
        game->keep_reading(open + 500ms);
        end_with_ctrl_c(*game);
    }

    void report() const {
        const std::string name = "heard_open_" + std::to_string(open.count()) + "ms";
        if (!failure.empty()) {
            print_unavailable(name, failure);
            return;
        }
        const auto heard = card.heard();
        const auto found = ostavel::testing::beeps(heard.samples);
        if (found.size() != 2) {
            print_unavailable(name, std::to_string(found.size()) + " beeps heard, not 2");
            return;
        }
        print_figure(name + "_length_error_max", worst_length_error(heard.samples, {found[0]}),
                     "ms");
        print_figure(name + "_enter_to_first_sample",
                     static_cast<double>(heard.time_of(static_cast<double>(found[0].first)) -
                                         monotonic_ns(typed)) /
                         1e6,
                     "ms");
    }
};

// The Weaving's first trim of 4 sounds a 2000 ms note: the CPU time the game takes meanwhile,
// its speaker on a card of two buffers.
struct NotePlay {
    VirtualCard card;
    std::unique_ptr<PtyProcess> game;
    double cpu_ms = 0.0;
    std::string failure;

    explicit NotePlay(const std::string& game_path)
        : card("bench-note", {2, 0ms, 0ms}),
          game(std::make_unique<PtyProcess>(std::vector<std::string>{game_path},
                                            settings_of(card.environment()))) {}

    void play() {
        game->wait_for(title_prompt);
        game->type("1\rTam\r2\r1\r");
        game->wait_for("How much will you trim them? 0-7  ");
        game->keep_reading(500ms);
        const auto before = game->cpu_time();
        game->type("4\r");
        game->keep_reading(2000ms);
        cpu_ms = ostavel::bench::to_ms(game->cpu_time() - before);
    }

    void report() const {
        if (!failure.empty())
            print_unavailable("heard_note_2000ms_cpu", failure);
        else
            print_figure("heard_note_2000ms_cpu", cpu_ms, "ms");
    }
};

// How a game ends right after the error beep at the title, on a card slow to open: Close (and a
// key), a Ctrl-C typed 60 ms into the beep, SIGTERM then; or Close with nothing left to hear.
struct EndPlay {
    enum class Way { close, ctrl_c, sigterm, close_in_quiet };

    Way way;
    milliseconds open;
    VirtualCard card;
    std::unique_ptr<PtyProcess> game;
    Clock::time_point typed;
    Clock::time_point ended;
    Clock::time_point gone;
    std::string failure;

    EndPlay(Way how, milliseconds slowness, const std::string& game_path)
        : way(how), open(slowness), card("bench-" + name(), {2, slowness, 0ms}),
          game(std::make_unique<PtyProcess>(std::vector<std::string>{game_path},
                                            settings_of(card.environment()))) {}

    std::string name() const {
        static constexpr const char* names[] = {"close", "ctrl_c", "sigterm", "close"};
        if (way == Way::close_in_quiet)
            return "heard_end_close_nothing_waiting";
        return std::string("heard_end_") + names[static_cast<int>(way)] + "_open_" +
               std::to_string(open.count()) + "ms";
    }

    void play() {
        game->wait_for(title_prompt);
        if (way == Way::close_in_quiet) {
            // The device open and nothing to hear: a beep heard out long before the end.
            typed = error_beep_at_the_title(*game);
            game->keep_reading(1s);
        } else {
            typed = Clock::now();
            game->type("x\r");
        }
        if (way == Way::close || way == Way::close_in_quiet) {
            if (way == Way::close)
                game->wait_for(title_prompt);
            game->type("3\r");
            game->wait_for("Linking out...");
            ended = Clock::now();
            game->type("k");
        } else {
            game->keep_reading(60ms);
            ended = Clock::now();
            if (way == Way::ctrl_c)
                game->type("\x03");
            else
                kill(game->pid(), SIGTERM);
        }
        game->wait_for_end(open + 10s, 1ms);
        gone = Clock::now();
    }

    void report() const {
        if (!failure.empty()) {
            print_unavailable(name(), failure);
            return;
        }
        print_figure(name() + "_end_to_gone", to_ms(gone - ended), "ms");
        if (way == Way::close_in_quiet)
            return;
        const auto heard = card.heard();
        const auto found = ostavel::testing::beeps(heard.samples);
        if (found.size() != 1) {
            print_unavailable(name() + "_length_error",
                              std::to_string(found.size()) + " beeps heard, not 1");
            return;
        }
        // A whole beep at Close; at a sudden end, the beep from Enter to the end.
        const double error = way == Way::close
                                 ? worst_length_error(heard.samples, found)
                                 : std::abs(1000.0 * static_cast<double>(found[0].length()) / rate -
                                            to_ms(ended - typed));
        print_figure(name() + "_length_error", error, "ms");
    }

    static double to_ms(Clock::duration length) { return ostavel::bench::to_ms(length); }
};

template <typename Play> void play_catching(Play& play) {
    try {
        play.play();
    } catch (const std::exception& failure) {
        play.failure = failure.what();
    }
}

using ostavel::testing::SoundServer;

std::string server_prefix(SoundServer::Kind kind) {
    return kind == SoundServer::Kind::pulseaudio ? "heard_pulseaudio" : "heard_pipewire";
}

// A game played through `server` by `script` from its title, then ended the game's own way; what
// the monitor heard meanwhile, or nothing (the figure `name` unavailable) when it could not be
// played.
template <typename Script>
std::optional<std::vector<std::int16_t>>
heard_playing(const std::string& name, const SoundServer& server,
              ostavel::testing::MonitorRecording& monitor, const std::string& game_path,
              Script script) {
    try {
        PtyProcess game({game_path}, settings_of(server.environment()));
        game.wait_for(title_prompt);
        script(game);
        game.keep_reading(500ms);
        end_with_ctrl_c(game);
    } catch (const std::exception& failure) {
        print_unavailable(name, failure.what());
        return std::nullopt;
    }
    return monitor.stop();
}

// Error beeps through a real server's null sink, as its monitor recorded them and stamped with
// the moment each stretch of it reached the bench: three after quiets, one a second after the
// last (on the device still open), and one on the device opened again after it was closed for
// quiet. From Enter to a beep's first sample as heard there includes parec's own fragment of
// 10 ms: the difference between the open device and the reopened one is the cost of a reopen.
void heard_through(const SoundServer& server, const std::string& game_path) {
    const std::string name = server_prefix(server.kind());
    ostavel::testing::MonitorRecording monitor(server,
                                               ostavel::testing::MonitorRecording::Stamps::kept);
    if (!monitor.started()) {
        print_unavailable(name, "the sink's monitor gives nothing");
        return;
    }
    std::vector<Clock::time_point> typed;
    const auto played = heard_playing(name, server, monitor, game_path, [&](PtyProcess& game) {
        for (int beep = 0; beep < 3; ++beep) {
            game.keep_reading(long_quiet);
            typed.push_back(error_beep_at_the_title(game));
        }
        game.keep_reading(1s);
        typed.push_back(error_beep_at_the_title(game));
        game.keep_reading(idle_begins);
        typed.push_back(error_beep_at_the_title(game));
    });
    if (!played)
        return;
    const auto& heard = *played;
    const auto found = ostavel::testing::beeps(heard);
    if (found.size() != typed.size() + 1) {
        print_unavailable(name, std::to_string(found.size()) + " beeps heard, not " +
                                    std::to_string(typed.size() + 1));
        return;
    }
    print_figure(name + "_after_quiet_length_error_max",
                 worst_length_error(heard, {found.begin(), found.begin() + 3}), "ms");
    print_figure(name + "_after_reopen_length_error_max", worst_length_error(heard, {found[4]}),
                 "ms");
    const auto enter_to_heard = [&](std::size_t beep) -> std::optional<double> {
        const auto arrived = monitor.arrived_at(found[beep].first);
        if (!arrived)
            return std::nullopt;
        return ostavel::bench::to_ms(*arrived - typed[beep]);
    };
    const auto report_latency = [&](const std::string& figure, std::size_t beep) {
        if (const auto latency = enter_to_heard(beep))
            print_figure(figure, *latency, "ms");
        else
            print_unavailable(figure, "the monitor's recording was not stamped there");
    };
    report_latency(name + "_enter_to_first_sample", 3);
    report_latency(name + "_after_reopen_enter_to_first_sample", 4);
}

// The CPU time of the server alone for `idle_window`; then of the game and the server while the
// game waits at its title after a note, nothing recording: per second in the quiet spell that
// follows the note, the device open and silent, and over the 10 s that begin `idle_begins` after
// it. The note itself is recorded at the sink's monitor (and heard whole, or the figures are
// unavailable): a null sink that has had no stream renders in blocks of seconds, so that the
// game's stream would wait that long to start, where a desktop's sink starts it at once; the
// monitor's own stream keeps it going, and stops before anything is measured.
void idle_through(const SoundServer& server, const std::string& game_path) {
    const std::string name = server_prefix(server.kind());
    const auto alone_before = server.cpu_time();
    std::this_thread::sleep_for(idle_window);
    print_figure(name + "_server_alone_cpu",
                 ostavel::bench::to_ms(server.cpu_time() - alone_before), "ms");
    std::optional<ostavel::testing::MonitorRecording> monitor(std::in_place, server);
    if (!monitor->started()) {
        print_unavailable(name + "_idle_after_note", "the sink's monitor gives nothing");
        return;
    }
    struct Spent {
        std::chrono::nanoseconds game, server;
    };
    Spent open_from{}, open_to{}, idle_from{}, idle_to{};
    Clock::duration open_length{};
    std::vector<std::int16_t> heard;
    try {
        PtyProcess game({game_path}, settings_of(server.environment()));
        game.wait_for(title_prompt);
        game.keep_reading(1s);
        const auto note = error_beep_at_the_title(game);
        game.keep_reading(note + device_open_from - Clock::now());
        heard = monitor->stop();
        monitor.reset();
        const auto open_begins = Clock::now();
        open_from = {game.cpu_time(), server.cpu_time()};
        game.keep_reading(note + device_open_until - Clock::now());
        open_to = {game.cpu_time(), server.cpu_time()};
        open_length = Clock::now() - open_begins;
        game.keep_reading(note + idle_begins - Clock::now());
        idle_from = {game.cpu_time(), server.cpu_time()};
        game.keep_reading(idle_window);
        idle_to = {game.cpu_time(), server.cpu_time()};
        end_with_ctrl_c(game);
    } catch (const std::exception& failure) {
        print_unavailable(name + "_idle_after_note", failure.what());
        return;
    }
    const auto found = ostavel::testing::beeps(heard);
    if (found.size() != 1 || worst_length_error(heard, found) > 1.0) {
        print_unavailable(name + "_idle_after_note",
                          "the note before the quiet was not heard whole");
        return;
    }
    const double seconds_open = duration<double>(open_length).count();
    print_figure(name + "_device_open_cpu_game",
                 ostavel::bench::to_ms(open_to.game - open_from.game) / seconds_open, "ms/s");
    print_figure(name + "_device_open_cpu_server",
                 ostavel::bench::to_ms(open_to.server - open_from.server) / seconds_open, "ms/s");
    print_figure(name + "_idle_after_note_cpu_game",
                 ostavel::bench::to_ms(idle_to.game - idle_from.game), "ms");
    print_figure(name + "_idle_after_note_cpu_server",
                 ostavel::bench::to_ms(idle_to.server - idle_from.server), "ms");
}

// Where a server ran out of the game's stream and mixed silence in its place: every silence
// between two sounds longer than the fade of a note and shorter than any the game makes between
// its notes here (a second at least).
int dropouts(ostavel::testing::Samples heard) {
    constexpr std::size_t shortest = 24;
    constexpr std::size_t longest = rate / 2;
    int found = 0;
    std::size_t zeros = 0;
    bool sounded = false;
    for (const auto sample : heard) {
        if (sample == 0) {
            ++zeros;
            continue;
        }
        if (sounded && zeros >= shortest && zeros <= longest)
            ++found;
        sounded = true;
        zeros = 0;
    }
    return found;
}

// The first two processors this process may run on, and only those, for this thread and what it
// starts while it lives: a laptop's two cores.
class OnTwoCores {
public:
    OnTwoCores() {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &two);
                ++kept;
            }
        }
        sched_setaffinity(0, sizeof two, &two);
    }
    ~OnTwoCores() { sched_setaffinity(0, sizeof before_, &before_); }
    OnTwoCores(const OnTwoCores&) = delete;
    OnTwoCores& operator=(const OnTwoCores&) = delete;

private:
    cpu_set_t before_{};
};

// Four processes that keep the processors they may run on busy (stress-ng's), while this lives.
class BusyProcessors {
public:
    explicit BusyProcessors(const std::filesystem::path& log)
        : pid_(ostavel::testing::server_detail::spawn(
              {"stress-ng", "--cpu", "4", "--timeout", "120", "--quiet"}, {}, log)) {}
    ~BusyProcessors() {
        if (pid_)
            ostavel::testing::server_detail::stop(*pid_);
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

    bool running() const { return pid_.has_value(); }

private:
    std::optional<pid_t> pid_;
};

// The Weaving's long notes through a server on a busy machine: the server, the game and four
// busy processes (stress-ng) on two cores, the recording of the sink's monitor on the others. Seven
// notes of 2000 ms (the trim's and the weave's two each, three of the pipe), each heard at the
// monitor: how often the server ran dry within them, and the worst distance of a note's length from
// 2000 ms.
void loaded_through(SoundServer::Kind kind, const std::string& game_path) {
    const std::string name = server_prefix(kind) + "_loaded";
    std::optional<SoundServer> started;
    {
        const OnTwoCores cores;
        started.emplace(kind, "bench-loaded");
    }
    const SoundServer& server = *started;
    if (!server.running()) {
        print_unavailable(name, std::string(server.name()) + " cannot be started here");
        return;
    }
    // The listener beside the busy machine, not on it: what it hears is what the server played.
    ostavel::testing::MonitorRecording monitor(server);
    if (!monitor.started()) {
        print_unavailable(name, "the sink's monitor gives nothing");
        return;
    }
    const OnTwoCores cores;
    const BusyProcessors busy(server.directory() / "stress.log");
    if (!busy.running()) {
        print_unavailable(name, "stress-ng cannot be run here");
        return;
    }
    const auto played = heard_playing(name, server, monitor, game_path, [](PtyProcess& game) {
        game.type("1\rTam\r2\r1\r");
        game.wait_for("How much will you trim them? 0-7  ", 15s);
        game.type("4\r");
        game.wait_for("How fast do you Weave? 1-10  ", 15s);
        game.keep_reading(1s);
        game.type("4\r");
        // Notes 1 to 3, too low to bring the spores: the pipe asks for all three.
        const std::pair<const char*, const char*> pipe[] = {
            {"Play a note. 1-16  ", "1\r"},
            {"Try another note. 1-16  ", "2\r"},
            {"Try another note one last time. 1-16  ", "3\r"}};
        for (const auto& [prompt, note] : pipe) {
            game.wait_for(prompt, 15s);
            game.keep_reading(1s);
            game.type(note);
        }
        game.wait_for("Where would you like to go?", 15s);
    });
    if (!played)
        return;
    const auto& heard = *played;
    const auto found = ostavel::testing::beeps(heard);
    const int ramp = ostavel::devices::SquareWave(rate).ramp_samples();
    double worst = 0.0;
    int notes = 0;
    for (const auto& beep : found) {
        const double length = ostavel::testing::heard_note(beep, ramp).length_ms(rate);
        if (length < 1500.0)
            continue; // a part of a note cut by a dropout, or Ctrl-C's beep
        ++notes;
        worst = std::max(worst, std::abs(length - 2000.0));
    }
    print_figure(name + "_dropouts", dropouts(heard), "times");
    print_figure(name + "_notes_heard", notes, "of 7");
    print_figure(name + "_length_error_max", worst, "ms");
}

void through_server(SoundServer::Kind kind, const std::string& game_path) {
    const SoundServer server(kind, "bench");
    if (!server.running()) {
        print_unavailable(server_prefix(kind),
                          std::string(server.name()) + " cannot be started here");
        return;
    }
    heard_through(server, game_path);
    idle_through(server, game_path);
}

// The plays on the virtual card, side by side; what they measure, once all have ended.
void on_the_cards(const std::string& game) {
    // Every game is started from this thread, before any play runs; each play then on its own.
    std::vector<std::unique_ptr<RingPlay>> rings;
    std::vector<std::unique_ptr<SlowOpenPlay>> slow;
    std::unique_ptr<NotePlay> note;
    std::vector<std::unique_ptr<EndPlay>> ends;
    try {
        for (const int ring : {2, 4, 8})
            rings.push_back(std::make_unique<RingPlay>(ring, game));
        for (const auto open : {300ms, 1000ms})
            slow.push_back(std::make_unique<SlowOpenPlay>(open, game));
        note = std::make_unique<NotePlay>(game);
        for (const auto open : {0ms, 300ms, 1000ms})
            for (const auto way :
                 {EndPlay::Way::close, EndPlay::Way::ctrl_c, EndPlay::Way::sigterm})
                ends.push_back(std::make_unique<EndPlay>(way, open, game));
        ends.push_back(std::make_unique<EndPlay>(EndPlay::Way::close_in_quiet, 0ms, game));
    } catch (const std::exception& failure) {
        print_unavailable("heard", failure.what());
        return;
    }
    std::vector<std::thread> plays;
    for (auto& play : rings)
        plays.emplace_back([&play] { play_catching(*play); });
    for (auto& play : slow)
        plays.emplace_back([&play] { play_catching(*play); });
    plays.emplace_back([&note] { play_catching(*note); });
    for (auto& play : ends)
        plays.emplace_back([&play] { play_catching(*play); });
    for (auto& play : plays)
        play.join();
    for (const auto& play : slow)
        play->report();
    for (const auto& play : rings)
        play->report();
    note->report();
    for (const auto& play : ends)
        play->report();
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view only = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && only != "--servers" && only != "--loaded")) {
        std::fprintf(stderr, "usage: %s GAME [--servers | --loaded]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string game = argv[1];
    constexpr SoundServer::Kind servers[] = {SoundServer::Kind::pulseaudio,
                                             SoundServer::Kind::pipewire};
    if (only.empty())
        on_the_cards(game);
    // The servers alone, after the cards: beside other plays they run dry.
    if (only != "--loaded")
        for (const auto kind : servers)
            through_server(kind, game);
    // Last, since it keeps two cores busy.
    if (only != "--servers")
        for (const auto kind : servers)
            loaded_through(kind, game);
    return 0;
}
