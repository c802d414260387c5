// The real game's sound as a player hears it, in figures: the game on a pseudo-terminal, played
// by keys, its speaker on the virtual sound card (a ring of 2, 4 or 8 buffers drained in real
// time, stamped with the moment each buffer is heard) and through PulseAudio's null sink. How
// far each part of the error beep is from its asked length after a quiet and after the device
// reopened, how long from Enter to the first heard sample, how a card slow to open delays it,
// and the CPU time the game takes with the card open and closed.
//
//   bench_heard GAME
//
// The plays on the cards run side by side (each its own game and card): they mostly wait.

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
#include <memory>
#include <string>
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
using ostavel::testing::VirtualCard;
using Clock = steady_clock;

constexpr int rate = 48000;
constexpr auto title_prompt = "Select: 1.Start New Game/2.Credits/3.Close  ";
// Longer than the quiet after which the speaker places a note afresh.
constexpr auto long_quiet = 3500ms;
// Longer than the quiet spell after which the speaker closes its device (30 s), and the quarter
// spell it may take to notice.
constexpr auto device_closes = 40s;
constexpr auto idle_window = 10s;

struct Part {
    std::int16_t hertz;
    double length_ms;
};
const std::vector<Part> error_beep{{440, 100.0}, {280, 150.0}};

Settings settings_of(const std::vector<std::pair<std::string, std::string>>& variables) {
    Settings settings;
    for (const auto& [name, value] : variables)
        settings.emplace_back(name, value);
    return settings;
}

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
// time of the game idle at its prompt with the device open and then closed for quiet, and one
// more beep on the device opened again for it.
struct RingPlay {
    int ring;
    VirtualCard card;
    std::unique_ptr<PtyProcess> game;
    std::vector<Clock::time_point> typed;
    double idle_open_cpu_ms = 0.0;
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
        game->keep_reading(1s);
        auto before = game->cpu_time();
        game->keep_reading(idle_window);
        idle_open_cpu_ms = ostavel::bench::to_ms(game->cpu_time() - before);
        game->keep_reading(device_closes - idle_window);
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
        print_figure(name + "_idle_prompt_cpu_device_open", idle_open_cpu_ms, "ms");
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

// Three error beeps after quiets, through PulseAudio's null sink as its monitor recorded them.
void through_pulseaudio(const std::string& game_path) {
    using ostavel::testing::SoundServer;
    const std::string name = "heard_pulseaudio_after_quiet_length_error_max";
    const SoundServer server(SoundServer::Kind::pulseaudio, "bench");
    if (!server.running()) {
        print_unavailable(name, "PulseAudio cannot be started here");
        return;
    }
    ostavel::testing::MonitorRecording monitor(server);
    if (!monitor.started()) {
        print_unavailable(name, "the sink's monitor gives nothing");
        return;
    }
    try {
        PtyProcess game({game_path}, settings_of(server.environment()));
        game.wait_for(title_prompt);
        for (int beep = 0; beep < 3; ++beep) {
            game.keep_reading(long_quiet);
            error_beep_at_the_title(game);
        }
        game.keep_reading(500ms);
        end_with_ctrl_c(game);
    } catch (const std::exception& failure) {
        print_unavailable(name, failure.what());
        return;
    }
    const auto heard = monitor.stop();
    const auto found = ostavel::testing::beeps(heard);
    if (found.size() != 4) {
        print_unavailable(name, std::to_string(found.size()) + " beeps heard, not 4");
        return;
    }
    print_figure(name, worst_length_error(heard, {found.begin(), found.begin() + 3}), "ms");
    // The monitor's recording carries no clock of its own: no latency from it.
    print_unavailable("heard_pulseaudio_enter_to_first_sample",
                      "the monitor's recording is not stamped with the time it is heard");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s GAME\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string game = argv[1];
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
        return 0;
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
    through_pulseaudio(game);
    return 0;
}
