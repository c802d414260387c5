// Figures of the real game as a process on a pseudo-terminal, as a player starts it: how soon
// it asks its first question, the CPU time it takes while it waits at a prompt and while a note
// plays, how soon a typed key is echoed, and the memory of a whole game. Beside them, the same
// wait in DOSBox sitting at its DOS prompt, where the machine has it.
//
//   bench_process GAME [GAME_BUILT_WITHOUT_SDL]
//   bench_process --waits GAME      the CPU time at a prompt and while a note plays alone, for
//                                   a build whose clock waits in another way
//
// Each figure is measured on its own; one that cannot be measured is reported so and the rest
// go on.

#include "bench/figures.h"
#include "bench/pty_process.h"
#include "testing/whole_game.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using ostavel::bench::percentile;
using ostavel::bench::print_figure;
using ostavel::bench::print_unavailable;
using Clock = steady_clock;
using ostavel::bench::Failure;
using ostavel::bench::measure;
using ostavel::bench::PtyProcess;
using ostavel::bench::Settings;
using ostavel::bench::to_ms;

// SDL's default drivers, which find no device on a machine without a sound card.
const Settings no_sound_device{{"SDL_AUDIODRIVER", std::nullopt}, {"AUDIODEV", std::nullopt}};
const Settings sdl_dummy_audio{{"SDL_AUDIODRIVER", "dummy"}};

constexpr auto title_prompt = "Select: 1.Start New Game/2.Credits/3.Close  ";
constexpr auto name_prompt = "What is your name? ";

void startup(const std::string& name, const std::string& game, const Settings& settings) {
    measure(name, [&] {
        std::vector<double> times;
        for (int run = 0; run < 20; ++run) {
            PtyProcess process({game}, settings);
            const auto asked = process.wait_for(title_prompt);
            times.push_back(to_ms(asked - process.started()));
            process.type("3\r");
            process.wait_for("Linking out...");
            process.type("x");
            process.wait_for_end(5s);
        }
        print_figure(name + "_median", percentile(times, 0.5), "ms");
        print_figure(name + "_max", percentile(times, 1.0), "ms");
    });
}

struct IdleUse {
    double cpu_ms;
    double resident_mib;
};

// The game at its title prompt, once its start is over, for ten seconds.
constexpr auto idle_window = 10s;

std::optional<IdleUse> idle_at_prompt(const std::string& label, const std::string& game,
                                      const Settings& settings) {
    std::optional<IdleUse> use;
    measure("idle_prompt_cpu_" + label, [&] {
        PtyProcess process({game}, settings);
        process.wait_for(title_prompt);
        process.keep_reading(1s);
        const auto before = process.cpu_time();
        const auto woken = process.keep_reading_counting_wakeups(idle_window);
        const auto spent = process.cpu_time() - before;
        use = IdleUse{to_ms(spent), static_cast<double>(process.resident_kib()) / 1024.0};
        print_figure("idle_prompt_cpu_" + label, use->cpu_ms, "ms");
        print_figure("idle_prompt_wakeups_" + label, static_cast<double>(woken), "wakeups");
        print_figure("idle_prompt_rss_" + label, use->resident_mib, "MiB");
    });
    return use;
}

// The Weaving's first trim of 4 sounds a 2000 ms note at 1000 Hz straight after the answer: the
// CPU time it takes, and how often the game's threads wake meanwhile.
void during_note(const std::string& label, const std::string& game, const Settings& settings) {
    const std::string name = "note_2000ms_cpu_" + label;
    measure(name, [&] {
        PtyProcess process({game}, settings);
        process.wait_for(title_prompt);
        process.type("1\r");
        process.wait_for(name_prompt);
        process.type("Tam\r");
        process.wait_for("1.School/2.To the Weaving/3.To the Glide Ship ");
        process.type("2\r");
        process.wait_for("1.Yes, I am ready/2.No, I will leave ");
        process.type("1\r");
        process.wait_for("How much will you trim them? 0-7  ");
        process.keep_reading(500ms);
        const auto before = process.cpu_time();
        process.type("4\r");
        const auto woken = process.keep_reading_counting_wakeups(2000ms);
        print_figure(name, to_ms(process.cpu_time() - before), "ms");
        print_figure("note_2000ms_wakeups_" + label, static_cast<double>(woken), "wakeups");
    });
}

// A key typed at the name prompt, and the next one taking it back: 1000 keys in all.
void key_echo(const std::string& game) {
    measure("key_echo", [&] {
        PtyProcess process({game}, no_sound_device);
        process.wait_for(title_prompt);
        process.type("1\r");
        process.wait_for(name_prompt);
        process.keep_reading(200ms);
        std::vector<double> latencies;
        for (int i = 0; i < 1000; ++i) {
            const auto typed = Clock::now();
            process.type(i % 2 == 0 ? "a" : "\x7f");
            latencies.push_back(to_ms(process.wait_for_echo() - typed));
        }
        print_figure("key_echo_median", percentile(latencies, 0.5), "ms");
        print_figure("key_echo_p99", percentile(latencies, 0.99), "ms");
    });
}

// The whole walk through, typed as the game asks for it; the keys of a question wait at the
// terminal while the lines and pauses before it play.
void whole_game(const std::string& game) {
    measure("whole_game", [&] {
        PtyProcess process({game}, sdl_dummy_audio);
        process.wait_for(title_prompt);
        process.type(ostavel::testing::whole_game_keys());
        const auto [status, usage] = process.wait_for_end(120s);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            process.screen().find("You are now Linking out of Ostavel...") == std::string::npos)
            throw Failure("the walk through did not reach the end");
        const auto cpu = seconds{usage.ru_utime.tv_sec + usage.ru_stime.tv_sec} +
                         microseconds{usage.ru_utime.tv_usec + usage.ru_stime.tv_usec};
        print_figure("whole_game_peak_rss", static_cast<double>(usage.ru_maxrss) / 1024.0, "MiB");
        print_figure("whole_game_peak_private",
                     static_cast<double>(process.peak_private_kib()) / 1024.0, "MiB");
        print_figure("whole_game_cpu", to_ms(cpu), "ms");
        print_figure("whole_game_wall", duration<double>(Clock::now() - process.started()).count(),
                     "s");
    });
}

// DOSBox with no window and no sound, left at its DOS prompt, over the same ten seconds.
void dosbox_beside(const std::optional<IdleUse>& ostavel) {
    measure("dosbox_idle_cpu", [&] {
        const auto home = std::filesystem::temp_directory_path() /
                          ("ostavel-bench-dosbox-" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        struct Removed {
            std::filesystem::path path;
            ~Removed() { std::filesystem::remove_all(path); }
        } removed{home};
        PtyProcess process(
            {"dosbox"},
            {{"HOME", home.string()}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
        process.wait_for("DOSBox version", 10s);
        // Its start (the configuration written, the machine set up) is over well within this.
        process.keep_reading(5s);
        if (waitpid(process.pid(), nullptr, WNOHANG) != 0)
            throw Failure("dosbox ended by itself");
        const auto before = process.cpu_time();
        process.keep_reading(idle_window);
        const double cpu = to_ms(process.cpu_time() - before);
        const double resident = static_cast<double>(process.resident_kib()) / 1024.0;
        print_figure("dosbox_idle_cpu", cpu, "ms");
        print_figure("dosbox_idle_rss", resident, "MiB");
        if (!ostavel)
            return;
        print_figure("dosbox_to_ostavel_idle_cpu", cpu / std::max(ostavel->cpu_ms, 0.001), "x");
        print_figure("dosbox_to_ostavel_idle_rss", resident / ostavel->resident_mib, "x");
    });
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir{std::string(rest.substr(0, colon))};
        if (access((dir / program).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s GAME [GAME_BUILT_WITHOUT_SDL]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (std::string_view{argv[1]} == "--waits") {
        if (argc != 3) {
            std::fprintf(stderr, "usage: %s --waits GAME\n", argv[0]);
            return 2;
        }
        idle_at_prompt("no_sound_device", argv[2], no_sound_device);
        during_note("no_sound_device", argv[2], no_sound_device);
        return 0;
    }
    const std::string game = argv[1];
    startup("startup_no_sound_device", game, no_sound_device);
    startup("startup_sdl_dummy_audio", game, sdl_dummy_audio);
    if (argc > 2)
        startup("startup_without_sdl", argv[2], no_sound_device);
    else
        print_unavailable("startup_without_sdl", "no build without SDL2 given");
    key_echo(game);
    idle_at_prompt("no_sound_device", game, no_sound_device);
    const auto idle = idle_at_prompt("sdl_dummy_audio", game, sdl_dummy_audio);
    during_note("no_sound_device", game, no_sound_device);
    during_note("sdl_dummy_audio", game, sdl_dummy_audio);
    whole_game(game);
    if (on_path("dosbox"))
        dosbox_beside(idle);
    else
        print_unavailable("dosbox_idle_cpu", "dosbox is not installed");
    return 0;
}
