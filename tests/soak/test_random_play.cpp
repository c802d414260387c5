// Many games played from the title by random keys: none may crash, none may go on without
// taking keys (the watch stops a game that does), each must end by running out of keys or by one
// of its proper ends, and between them they must enter every scene. The keys lean towards what a
// player types (small numbers and Enter) so that the games get somewhere; Ctrl-C is left out, as
// it would end most games at their first prompt.
//
// Every run draws a fresh seed and prints it; to replay a run,
//   OSTAVEL_SOAK_SEED=<seed> ctest --test-dir build -R Soak --output-on-failure
// and OSTAVEL_SOAK_GAMES=<count> plays more (or fewer) games.

#include "devices/simulated/simulated.h"
#include "testing/watched_game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

namespace ostavel::testing {
namespace {

std::uint64_t setting(const char* name, std::uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

// A player who types at random, one entry after another, each ended with Enter or Esc.
class RandomPlayer {
public:
    explicit RandomPlayer(std::uint64_t seed) : random_(seed) {}

    std::string keys(int answers) {
        // Most players start a game at once; the others try the title's other choices first.
        std::string typed = below(5) == 0 ? "" : "1\r" + name() + "\r";
        for (int i = 0; i < answers; ++i)
            typed += answer();
        return typed;
    }

private:
    int below(int n) { return std::uniform_int_distribution<int>{0, n - 1}(random_); }

    std::string answer() {
        const int kind = below(100);
        if (kind < 70) // a menu's choice, mostly one it lists
            return std::to_string(below(3) == 0 ? below(10) : 1 + below(5)) + "\r";
        if (kind < 80) // larger numbers, among them the house's and the lock's words
            return std::to_string(puzzle_number()) + "\r";
        if (kind < 84)
            return name() + "\r";
        if (kind < 90)
            return edited();
        if (kind < 95)
            return garbage() + "\r";
        return odd_entry() + "\r";
    }

    int puzzle_number() {
        static const int asked[] = {16, 10, 33, 42, 52};
        const int pick = below(4);
        return pick < 2 ? asked[below(5)] : pick == 2 ? below(20) : below(100);
    }

    std::string name() {
        std::string letters;
        for (int n = 1 + below(12); n > 0; --n)
            letters += static_cast<char>('a' + below(26));
        return letters;
    }

    // Digits worked on by the editing keys, then given or thrown away.
    std::string edited() {
        static const std::string editing[] = {"\b", devices::left_arrow, devices::right_arrow,
                                              devices::up_arrow, devices::function_key_1};
        std::string typed;
        for (int n = 1 + below(6); n > 0; --n)
            typed += below(2) == 0 ? std::to_string(below(10)) : editing[below(5)];
        return typed + (below(4) == 0 ? "\x1b" : "\r");
    }

    // Any key codes but Ctrl-C and Enter: control keys, extended keys, bytes above 127.
    std::string garbage() {
        std::string typed;
        for (int n = 1 + below(10); n > 0; --n) {
            auto code = static_cast<char>(below(256));
            if (code == '\x03' || code == '\r')
                code = '?';
            typed += code;
        }
        return typed;
    }

    // Blanks, signs, wrapping numbers, and entries long enough to run off their row.
    std::string odd_entry() {
        static const char* odd[] = {"",    "   ",   "-",           "+",   " - 2",
                                    "--3", "65537", "99999999999", "1 2", "-32768"};
        if (below(4) == 0)
            return std::string(static_cast<std::size_t>(60 + below(240)), '1' + below(9));
        return odd[below(10)];
    }

    std::mt19937_64 random_;
};

// A line that only one scene (or one state of a scene) writes, and so shows it was entered.
const std::map<std::string, std::string> scene_markers{
    {"title", "Ostavel (Role-Playing Game) version 1.0"},
    {"credits", "Ostavel was written by Orla Venderwick, known as Tinderquill."},
    {"closing", "Linking out..."},
    {"morning", "You wake up. It's another day in Ostavel."},
    {"glide ship", "You are in the Glide Ship. You are travelling high between the lattice trees."},
    {"dock", "You are at the Glide Ship Dock"},
    {"plaza", "You walk into the lively plaza area."},
    {"school", "You arrive at the place of learning on Ostavel."},
    {"lecture", "You enter the learning chamber."},
    {"library", "You arrive at the Library."},
    {"prism puzzle", "You see the Prism is arranged into five sections:"},
    {"weaving", "You arrive at the Weaving."},
    {"trimming", "Your first task is to trim the Lattice Roots."},
    {"pipe", "As with the ritual, you must play a pipe to draw the spores."},
    {"nets", "You must now catch the spores. Get ready!"},
    {"verdict", "An Elder approaches you."},
    {"living area", "You walk into the living area on the Lattice Tree."},
    {"house", "You arrive at the house, number 16."},
    {"number machine", "You decide to figure this out."},
    {"festival", "There is a large festival going on."},
    {"link-in point", "You arrive at a mystical place."},
    {"podium", "You are at the podium with the book."},
};

// Counts, for each scene, the games that entered it.
void note_scenes(const std::vector<std::string>& screen, std::map<std::string, int>& entered) {
    const std::set<std::string> lines(screen.begin(), screen.end());
    for (const auto& [scene, marker] : scene_markers) {
        if (lines.contains(marker))
            ++entered[scene];
    }
}

TEST(Soak, RandomGamesNeverCrashOrStallAndEnterEveryScene) {
    const auto seed = setting("OSTAVEL_SOAK_SEED", std::random_device{}());
    const auto games = setting("OSTAVEL_SOAK_GAMES", 500);
    std::cout << "soak: " << games << " games, OSTAVEL_SOAK_SEED=" << seed << '\n';
    SCOPED_TRACE("OSTAVEL_SOAK_SEED=" + std::to_string(seed));

    std::map<std::string, int> entered;
    Stretch longest;
    std::map<int, int> exits;
    for (std::uint64_t n = 0; n < games; ++n) {
        RandomPlayer player{seed + n};
        WatchedGame game{player.keys(50 + static_cast<int>((seed + n) % 550))};
        int exit_code = -1;
        try {
            exit_code = game.play();
        } catch (const GameStalled& stalled) {
            FAIL() << "game " << n << ": " << stalled.reason;
        }
        // The ends: Close at the title or the ending (0) with keys to spare, or the keys ran
        // out at a prompt (1).
        ASSERT_TRUE(exit_code == 0 || exit_code == 1) << "game " << n << ": exit " << exit_code;
        if (exit_code == 1) {
            ASSERT_EQ(game.keys_left(), 0u) << "game " << n << " ended before its keys did";
        }
        const auto stray = game.stray_output();
        ASSERT_FALSE(stray) << "game " << n << " wrote the byte " << int{*stray};
        ++exits[exit_code];
        note_scenes(game.screen(), entered);
        longest.waited = std::max(longest.waited, game.longest_stretch().waited);
        longest.bytes_written =
            std::max(longest.bytes_written, game.longest_stretch().bytes_written);
        longest.device_calls = std::max(longest.device_calls, game.longest_stretch().device_calls);
    }

    std::cout << "soak: " << exits[0] << " games ended properly, " << exits[1]
              << " ran out of keys; the longest stretch without a key: " << longest.waited.count()
              << " ms, " << longest.bytes_written << " bytes, " << longest.device_calls
              << " device calls\n";
    std::cout << "soak: games entering each scene:";
    for (const auto& [scene, games_in_it] : entered)
        std::cout << ' ' << scene << ' ' << games_in_it << ',';
    std::cout << '\n';
    for (const auto& [scene, marker] : scene_markers)
        EXPECT_TRUE(entered.contains(scene)) << "no game entered the " << scene;
}

// The watch itself: a game that goes on pausing without taking a key is stopped, and a key
// starts the count afresh.
TEST(Soak, WatchStopsAGameThatNoLongerTakesKeys) {
    Watch watch;
    for (int second = 0; second < 60; ++second)
        watch.count(std::chrono::seconds{1});
    watch.key_taken();
    for (int second = 0; second < 60; ++second)
        watch.count(std::chrono::seconds{1});
    EXPECT_THROW(watch.count(std::chrono::seconds{1}), GameStalled);
    EXPECT_THROW(Watch{}.count({}, stretch_limit.bytes_written + 1), GameStalled);
}

} // namespace
} // namespace ostavel::testing
