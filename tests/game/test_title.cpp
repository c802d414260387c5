#include "tests/support/game_run.h"

#include <gtest/gtest.h>

namespace ostavel::testing {
namespace {

const std::vector<std::string> title = {
    "",
    "Ostavel (Role-Playing Game) version 1.0",
};

std::vector<std::string> title_then(std::string answer) {
    auto shown = title;
    shown.push_back("Select: 1.Start New Game/2.Credits/3.Close  " + answer);
    return shown;
}

TEST(Title, CloseWaitsForAKeyAndEndsWithStatusZero) {
    Transcript t{"3\rx"};
    EXPECT_EQ(play_game(t), 0);
    auto expected = title_then("3");
    expected.insert(expected.end(), {"", "Linking out..."});
    EXPECT_EQ(t.screen(), expected);
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u) << "the key that ends the wait is dropped";
}

TEST(Title, NameGreetingAndMorningLeadToTheHub) {
    Transcript t{"1\r  Tam Ro \r"};
    EXPECT_EQ(play_game(t), 1) << "the keys run out at the hub";
    EXPECT_EQ(t.screen(), lines(R"(
Ostavel (Role-Playing Game) version 1.0
Select: 1.Start New Game/2.Credits/3.Close  1
What is your name?   Tam Ro 
Greetings,   Tam Ro 


You wake up. It's another day in Ostavel.
The sky is bright, and it's time to work.
You step outside.

Where would you like to go?
1.School/2.To the Weaving/3.To the Glide Ship 
)"));
}

} // namespace
} // namespace ostavel::testing
