// One whole game on the simulated devices, kept as a readable fixture: every line, sound and
// pause of it, so that a change to any of them shows up as a diff of the fixture.
//
// After a deliberate change, write the fixture anew with
//   OSTAVEL_UPDATE_GOLDEN=1 ctest --test-dir build -R Golden
// and read the diff before committing it.

#include "testing/game_run.h"
#include "testing/whole_game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ostavel::testing {
namespace {

std::string played(Transcript& t, std::optional<int> exit_code) {
    std::ostringstream text;
    for (const auto& entry : t.journal())
        text << entry << '\n';
    text << "[exit " << (exit_code ? std::to_string(*exit_code) : "none") << "]\n";
    return text.str();
}

std::filesystem::path fixture() {
    const char* dir = std::getenv("OSTAVEL_GOLDEN_DIR");
    return std::filesystem::path(dir ? dir : "tests/game/golden") / "one_game.txt";
}

TEST(GoldenGame, OneWholeGameMatchesItsFixture) {
    Transcript t{whole_game_keys()};
    const auto actual = played(t, play_game(t));
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u);

    if (std::getenv("OSTAVEL_UPDATE_GOLDEN") != nullptr) {
        std::ofstream{fixture()} << actual;
        GTEST_SKIP() << "wrote " << fixture();
    }
    std::ifstream file{fixture()};
    ASSERT_TRUE(file) << "no fixture at " << fixture();
    std::stringstream expected;
    expected << file.rdbuf();
    if (expected.str() != actual) {
        std::ofstream{"one_game.actual.txt"} << actual;
        ADD_FAILURE() << "the game differs from " << fixture()
                      << "; what it played now is in one_game.actual.txt";
    }
    EXPECT_EQ(lines(expected.str()), lines(actual));
}

TEST(GoldenGame, TheFixtureHoldsAllFourSayingsAndTheEnding) {
    std::ifstream file{fixture()};
    std::stringstream text;
    text << file.rdbuf();
    for (const char* line :
         {"'It reminds me of the saying, 'Question Explore Discover Remember'.'",
          "'Survival Depends Tradition Control'", "'Creativity Weaves Infinite Possibilities.'",
          "It reads: 'Machines Sustain Future Society'.", "You are now Linking out of Ostavel...",
          "[exit 0]"})
        EXPECT_NE(text.str().find(std::string(line) + "\n"), std::string::npos) << line;
}

// The Weave study counts in a later ritual: trimming and weaving at their best (5 and 5), the
// right note only at the third try (5) and a throw that catches nothing (0) total 15.
TEST(GoldenGame, TheWeaveStudyLiftsALaterRitualByAGrade) {
    const std::string ritual = "2\r1\r4\r4\r1\r1\r8\r1\r";
    const std::string study = "1\r1\r1\r2\r1\r4\r";
    const std::string not_bad = "'Please go to our school and master the traditions.'";
    const std::string good = "'You should go to our school and learn to perfect it.'";

    Transcript without{"1\rTam\r" + ritual};
    play_game(without);
    const auto plain = without.screen();
    EXPECT_NE(std::find(plain.begin(), plain.end(), not_bad), plain.end()) << "grade 3 at 15";

    Transcript with{"1\rTam\r" + study + ritual};
    play_game(with);
    const auto studied = with.screen();
    EXPECT_EQ(with.game.weave_study_bonus, 3);
    EXPECT_NE(std::find(studied.begin(), studied.end(), good), studied.end()) << "grade 4 at 18";
}

} // namespace
} // namespace ostavel::testing
