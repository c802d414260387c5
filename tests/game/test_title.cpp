/*
 * Plays the whole game from its title screen: credits, unlisted answers, closing, Ctrl-C, entering
 * a name and program arguments. Each test gives play_game a Transcript with typed keys, then
 * checks the returned status and the rows on the screen. Status 0 is a normal close, while 1
 * follows Ctrl-C or the end of the keys. Keys that close the game need one more at the end for its
 * wait.
 */
#include "testing/case_names.h"
#include "testing/game_run.h"

#include <gtest/gtest.h>

namespace ostavel::testing {
namespace {

constexpr const char* title_prompt = "Select: 1.Start New Game/2.Credits/3.Close  ";

// Three rows for one showing of the title, with the answer echoed on the prompt; an empty answer
// gives the bare prompt, as after Esc.
std::vector<std::string> title_asking(const std::string& answer) {
    return {"", "Ostavel (Role-Playing Game) version 1.0", title_prompt + answer};
}

// The credits as the screen shows them, read from a game that asks for them once.
std::vector<std::string> credits() {
    Transcript t{"2\r"};
    play_game(t);
    const auto screen = t.screen();
    // Rows 0 to 2 are the title and its answered prompt, rows 3 to 12 the credits, and row 13
    // begins the next title. Both numbers must change with the length of the credits.
    return {screen.begin() + 3, screen.begin() + 13};
}

TEST(Title, CreditsAreABlankLineAndNineLinesThatFitTheScreen) {
    const auto shown = credits();
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown[0], "");
    // Starts after the blank row. If the credits lost a line, the blank row of the next title
    // would slide into the tenth place and fail here.
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_FALSE(shown[i].empty());
        EXPECT_LE(shown[i].size(), 79u) << shown[i];
    }
}

TEST(Title, CreditsTwiceThenCloseShowTheTitleAfterEach) {
    Transcript t{"2\r2\r3\rx"};
    EXPECT_EQ(play_game(t), 0);
    // Comes from a separate game, so the rows are compared with another showing of the credits and
    // not with themselves.
    const auto shown = credits();
    EXPECT_EQ(t.screen(), joined({title_asking("2"),
                                  shown,
                                  title_asking("2"),
                                  shown,
                                  title_asking("3"),
                                  {"", "Linking out..."}}));
}

TEST(Title, UnlistedAnswersShowTheTitleAgain) {
    // Esc gives an empty answer without Enter; the literal is split there so that the 3 does not
    // join the hex escape.
    Transcript t{"4\r0\r-1\r\x1b"
                 "3\r"};
    EXPECT_EQ(play_game(t), 0);
    EXPECT_EQ(t.screen(), joined({title_asking("4"),
                                  title_asking("0"),
                                  title_asking("-1"),
                                  title_asking(""),
                                  title_asking("3"),
                                  {"", "Linking out..."}}));
    EXPECT_TRUE(t.sounds() == std::vector<std::string>{"[quiet]"}) << "only the end's quiet";
}

TEST(Title, CloseWaitsForAKeyAndEndsWithStatusZero) {
    Transcript t{"3\rx"};
    EXPECT_EQ(play_game(t), 0);
    EXPECT_EQ(t.screen(), joined({title_asking("3"), {"", "Linking out..."}}));
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u) << "the key that ends the wait is dropped";
    EXPECT_TRUE(t.sim.screen.notices().empty());
}

TEST(Title, CtrlCAtTheTitleEndsWithStatusOne) {
    // Ctrl-C cuts off the answer before Enter, and the space is for the "Press any key..." that
    // follows.
    Transcript t{"2\x03 "};
    EXPECT_EQ(play_game(t), 1);
    EXPECT_EQ(t.screen(),
              joined({{"", "Ostavel (Role-Playing Game) version 1.0",
                       std::string(title_prompt) + "2<Ctrl-C>", "", "Press any key..."}}));
}

TEST(Title, CtrlCAtTheNameEndsWithStatusOne) {
    Transcript t{"1\rTa\x03 "};
    EXPECT_EQ(play_game(t), 1);
    const auto screen = t.screen();
    // The last two rows are the blank one and "Press any key...", which puts the interrupted
    // question third from the end.
    EXPECT_EQ(screen[screen.size() - 3], "What is your name? Ta<Ctrl-C>");
}

struct NameCase {
    // Includes the key that ends the entry, Enter or Esc.
    std::string typed;
    std::string greeting;
};

class NameEntry : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameEntry, GreetsThePlayerThenTheMorningAndTheHub) {
    Transcript t{"1\r" + GetParam().typed};
    EXPECT_EQ(play_game(t), 1) << "the keys run out at the hub";
    // "Greetings, " has 11 characters, so the rest is the name as stored, its spaces kept. For an
    // empty name substr starts exactly at the end and gives an empty string.
    EXPECT_EQ(t.game.player_name.view(), GetParam().greeting.substr(11));
    const auto screen = t.screen();
    // Skips the three title rows and the name question.
    const std::vector<std::string> from_greeting(screen.begin() + 4, screen.end());
    EXPECT_EQ(from_greeting, (std::vector<std::string>{
                                 GetParam().greeting,
                                 "",
                                 "",
                                 "You wake up. It's another day in Ostavel.",
                                 "The sky is bright, and it's time to work.",
                                 "You step outside.",
                                 "",
                                 "Where would you like to go?",
                                 "1.School/2.To the Weaving/3.To the Glide Ship ",
                             }));
}

// Esc throws away what was typed, so "Tam" and Esc greet the player just as a bare Enter does.
INSTANTIATE_TEST_SUITE_P(Table, NameEntry,
                         ::testing::Values(NameCase{"Tam\r", "Greetings, Tam"},
                                           NameCase{"  Tam Ro \r", "Greetings,   Tam Ro "},
                                           NameCase{"\r", "Greetings, "},
                                           NameCase{"Tam\x1b", "Greetings, "}),
                         [](const auto& info) { return typed_name(info.param.typed); });

TEST(Title, ArgumentsChangeNothing) {
    // Played before the arguments are filled in, because that call names neither transcript and
    // could otherwise affect both games.
    Transcript plain{"2\r3\r "};
    play_game(plain);
    Transcript with_arguments{"2\r3\r "};
    const char* argv[] = {"ostavel", "--help", "9"};
    runtime::fill_program_arguments(3, argv);
    play_game(with_arguments);
    EXPECT_EQ(plain.journal(), with_arguments.journal());
}

} // namespace
} // namespace ostavel::testing
