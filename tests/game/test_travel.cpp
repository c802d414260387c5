/*
 * Walks the travel network, the menus that join the hub, the docks, the plaza and the Link-In
 * Point, and checks where each answer leads. Key strings bring the player to a question, journey
 * plays them until they run out and returns the journal, and from_last cuts it down to the last
 * answer and what followed. Two tables cover the moves and the unlisted answers; the remaining
 * tests cover the return from other scenes, the time spent in flight and one game from title to
 * ending.
 */
#include "game/shell.h"
#include "testing/case_names.h"
#include "testing/game_run.h"
#include "testing/menu_reshow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace ostavel::testing {
namespace {

// Prompts end with one space or two, and an answered row is the prompt plus the digit, so the
// spacing must be kept exactly.
const std::string hub_prompt = "1.School/2.To the Weaving/3.To the Glide Ship ";
const std::string ship_prompt = "Are you going to 1.Travel/2.Go Back? ";
const std::string dock_prompt = "1.Travel to your home Lattice Tree/2.Walk to the Plaza  ";
const std::string home_again_prompt = "Are you going to 1.Travel again/2.Go elsewhere?  ";
const std::string plaza_prompt =
    "1.To the Glide Ship/2.To the Link In Point Glide Ship/3.To the living area  ";
const std::string return_prompt = "Are you going to 1.Travel Again/2.Go to the Plaza? ";
const std::string place_prompt =
    "Where do you go? 1.Into the Chamber/2.Downstairs/3.On the Glide Ship  ";

// Keys that lead from the hub to each question of the network.
const std::string to_home_ship = "3\r";
const std::string to_dock = "3\r1\r";
// The strings grow by one answer at a time: this is to_dock and then 1, the flight home. A change
// to an early menu therefore touches every string that passes through it.
const std::string to_home_again = "3\r1\r1\r";
const std::string to_plaza = "3\r1\r2\r";
const std::string to_link_ship = "3\r1\r2\r2\r";
const std::string to_place_menu = "3\r1\r2\r2\r1\r";
const std::string to_far_ship = "3\r1\r2\r2\r1\r3\r";
// Step by step: hub 3, ship 1 to the dock, dock 2 to the plaza, plaza 2 to the other ship, ship 1
// to the Link-In Point, 3 to board there and 1 to fly back.
const std::string to_return = "3\r1\r2\r2\r1\r3\r1\r";

// The journal of one flight: two pauses of 1000 ms with the travelling line between them, then the
// arrival line given by the caller. What is shown at the destination is joined on separately.
Lines trip_to(const std::string& arrival) {
    return {"", "[pause 1000 ms]",
            "You are in the Glide Ship. You are travelling high between the lattice trees.",
            "[pause 1000 ms]", arrival};
}

const Lines hub = {"", "Where would you like to go?", hub_prompt};
const Lines dock = {"", "You are at the Glide Ship Dock", "Where would you like to go?",
                    dock_prompt};
const Lines plaza = {"", "You walk into the lively plaza area.",
                     "There are people everywhere, doing their daily business.",
                     "Where are you going now?", plaza_prompt};
// The home ship and the Link-In Point's ship show these same rows, so a test can tell them apart
// only by where their answers lead.
const Lines glide_ship = {"", "You arrive at the Glide Ship.", ship_prompt};
const Lines link_in_point_arrival = {"", "You arrive at a mystical place.",
                                     "There are stairs going down, and a chamber inside.",
                                     place_prompt};

// Plays the network from the hub until the keys run out at a prompt; the journal without the
// end of input (its silencing and notice).
Lines journey(const std::string& keys) {
    Transcript t{keys};
    // Keys that lead out of the network would give another result, so a wrong key string is
    // reported here.
    EXPECT_EQ(t.run([&] { game::travel_network(t.game); }), 1) << "the keys run out at a prompt";
    auto journal = t.journal();
    // Entries in brackets are marks and not text. Removing them from the end stops at the open
    // prompt, so the pauses of earlier flights stay in the journal.
    while (!journal.empty() && journal.back().starts_with("["))
        journal.pop_back();
    return journal;
}

TEST(Travel, TheHubComesFirst) {
    EXPECT_EQ(journey(""), hub);
}

TEST(Travel, FromTheHubTheGlideShipFliesToTheDockInTwoSeconds) {
    Transcript t{to_dock};
    t.run([&] { game::travel_network(t.game); });
    // The raw string opens with a line break, which gives the blank first row, and closes right
    // after the prompt so that its two trailing spaces remain.
    EXPECT_EQ(t.screen(), lines(R"(
Where would you like to go?
1.School/2.To the Weaving/3.To the Glide Ship 3

You arrive at the Glide Ship.
Are you going to 1.Travel/2.Go Back? 1

You are in the Glide Ship. You are travelling high between the lattice trees.
You arrive at another Lattice Tree

You are at the Glide Ship Dock
Where would you like to go?
1.Travel to your home Lattice Tree/2.Walk to the Plaza  )"));
    // One flight is two pauses of 1000 ms, and nothing else on the way moves the clock.
    EXPECT_EQ(t.sim.clock.now(), std::chrono::milliseconds{2000});
    // The screen above has no pauses, so the keys are played again for the journal, which shows
    // where they fall.
    EXPECT_EQ(from_last(journey(to_dock), ship_prompt + "1"),
              joined({{ship_prompt + "1"}, trip_to("You arrive at another Lattice Tree"), dock}));
}

struct Move {
    const char* what;
    std::string keys;
    // The last question answered and everything shown until the next one.
    std::string answered;
    Lines then;
};

// GoogleTest finds this through the namespace of Move and prints the description instead of the
// raw bytes of the object.
void PrintTo(const Move& move, std::ostream* out) {
    *out << move.what;
}

class Moves : public ::testing::TestWithParam<Move> {};

// Everything after the answer is compared up to the open prompt, so an extra line or an unexpected
// pause fails as well.
TEST_P(Moves, LeadToTheirPlace) {
    const auto& move = GetParam();
    EXPECT_EQ(from_last(journey(move.keys), move.answered), joined({{move.answered}, move.then}));
}

// The same ship question has three different ways back: answer 2 leads to the hub from the home
// ship, to the plaza from the Link-In Point's ship, and into the main chamber after boarding at
// the Link-In Point. The last row goes into that chamber, outside and aboard again, to show that a
// second departure is like the first.
INSTANTIATE_TEST_SUITE_P(
    Travel, Moves,
    ::testing::Values(
        Move{"hub 3: the home Glide Ship", to_home_ship, hub_prompt + "3", glide_ship},
        Move{"home ship 2: back to the hub", to_home_ship + "2\r", ship_prompt + "2", hub},
        Move{"dock 1: home, then asked again", to_dock + "1\r", dock_prompt + "1",
             joined({trip_to("You arrive at your home Lattice Tree."), {"", home_again_prompt}})},
        Move{"home again 1: straight back to the dock", to_home_again + "1\r",
             home_again_prompt + "1",
             joined({trip_to("You arrive at another Lattice Tree"), dock})},
        Move{"home again 2: the hub", to_home_again + "2\r", home_again_prompt + "2", hub},
        Move{"dock 2: the plaza", to_dock + "2\r", dock_prompt + "2", plaza},
        Move{"plaza 1: the dock on the same tree, no flight", to_plaza + "1\r", plaza_prompt + "1",
             dock},
        Move{"plaza 2: the Link-In Point's Glide Ship", to_plaza + "2\r", plaza_prompt + "2",
             glide_ship},
        Move{"link ship 2: back to the plaza", to_link_ship + "2\r", ship_prompt + "2", plaza},
        Move{"link ship 1: the Link-In Point's arrival at once", to_link_ship + "1\r",
             ship_prompt + "1",
             joined({trip_to("You arrive at another Lattice Tree"), link_in_point_arrival})},
        Move{"boarding there: the prompt with no line before it",
             to_place_menu + "3\r",
             place_prompt + "3",
             {ship_prompt}},
        Move{"far ship 2: into the main chamber, not outside",
             to_far_ship + "2\r",
             ship_prompt + "2",
             {"", "You enter the main chamber.",
              "Thick vines have crept over the metal walls and hang from the ceiling.",
              "Switches and strange devices line the room, but none of them has power.",
              "Tapestries woven with Ostaveli symbols hang along the walls.",
              "Between two of them the wall is bare: one tapestry is missing.",
              "Do you go 1.Upstairs/2.Outside?  "}},
        Move{"far ship 1: back to the main tree", to_far_ship + "1\r", ship_prompt + "1",
             joined({trip_to("You arrive at the main Lattice Tree"),
                     {"", "You return.", return_prompt}})},
        Move{"return 1: to the Link-In Point again", to_return + "1\r", return_prompt + "1",
             joined({trip_to("You arrive at another Lattice Tree"), link_in_point_arrival})},
        Move{"return 2: the plaza", to_return + "2\r", return_prompt + "2", plaza},
        Move{"the Link-In Point left twice",
             to_far_ship + "2\r2\r3\r",
             place_prompt + "3",
             {ship_prompt}}),
    [](const auto& info) { return case_name(info.param.what); });

class Reshows : public ::testing::TestWithParam<Reshow> {};

// Both sides are worked out from the same table row: the keys with the unlisted answer, the part
// of the journal to look at and the rows expected there.
TEST_P(Reshows, AnUnlistedAnswerShowsTheMenusOwnPartAgain) {
    const auto& menu = GetParam();
    EXPECT_EQ(reshown(journey(keys_answering(menu)), menu), expected_reshow(menu));
}

// The last field holds the rows written again before the prompt. The ships and the return question
// have none, home again has a blank row, the plaza repeats its question without the arrival lines,
// and the hub and the dock repeat everything.
INSTANTIATE_TEST_SUITE_P(
    Travel, Reshows,
    ::testing::Values(Reshow{"hub", "", hub_prompt, "4", {"", "Where would you like to go?"}},
                      Reshow{
                          "hub, Esc", "", hub_prompt, "\x1b", {"", "Where would you like to go?"}},
                      Reshow{"home ship", to_home_ship, ship_prompt, "0", {}},
                      Reshow{"dock",
                             to_dock,
                             dock_prompt,
                             "9",
                             {"", "You are at the Glide Ship Dock", "Where would you like to go?"}},
                      Reshow{"home again", to_home_again, home_again_prompt, "-1", {""}},
                      Reshow{"plaza", to_plaza, plaza_prompt, "4", {"Where are you going now?"}},
                      Reshow{"link ship", to_link_ship, ship_prompt, "3", {}},
                      Reshow{"far ship, Esc", to_far_ship, ship_prompt, "\x1b", {}},
                      Reshow{"return", to_return, return_prompt, "7", {}}),
    [](const auto& info) { return case_name(info.param.menu); });

// The scenes' own lines are theirs; only what follows their leaving answer is the network's.
TEST(Travel, LeavingTheSchoolShowsTheHubAgain) {
    const std::string leave = "Are you here to: 1.Learn/2.Teach/3.Study/4.Leave? 4";
    // The 1 enters the School from the hub and the 4 leaves it; the hub must follow at once, with
    // its blank row.
    EXPECT_EQ(from_last(journey("1\r4\r"), leave), joined({{leave}, hub}));
}

TEST(Travel, LeavingTheWeavingShowsTheHubAgain) {
    const std::string leave = "1.Yes, I am ready/2.No, I will leave 2";
    EXPECT_EQ(from_last(journey("2\r2\r"), leave), joined({{leave}, hub}));
}

TEST(Travel, LeavingTheLivingAreaShowsThePlazaFromItsArrival) {
    const std::string leave =
        "Where do you go? 1.To your friend's house/2.To the festival/3.To the main Plaza  3";
    // The living area asks for typed text before its menu, which Ana answers; the 3 after it goes
    // back to the plaza.
    EXPECT_EQ(from_last(journey(to_plaza + "3\rAna\r3\r"), leave), joined({{leave}, plaza}));
}

TEST(Travel, OnlyTheFlightsWait) {
    // Out to the dock, a walk to the plaza and back, home, the hub: the walks take no time.
    Transcript t{"3\r1\r2\r1\r1\r2\r"};
    t.run([&] { game::travel_network(t.game); });
    EXPECT_EQ(t.sounds(), (Lines{"[pause 1000 ms]", "[pause 1000 ms]", "[pause 1000 ms]",
                                 "[pause 1000 ms]", "[quiet]"}));
    EXPECT_EQ(t.sim.clock.now(), std::chrono::milliseconds{4000});
}

TEST(Travel, AWholeGameFromTheTitleToTheEnding) {
    // The keys must fit the game exactly: one too many would be left on the keyboard, and one too
    // few would run out and end with status 1.
    Transcript t{"1\rTam\r" + to_place_menu + "2\r2\r1\r10\r33\r42\r52\r1\rx"};
    EXPECT_EQ(play_game(t), 0);
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u);
    const auto screen = t.screen();
    // Makes the step back of three rows below valid.
    ASSERT_GE(screen.size(), 3u);
    EXPECT_EQ(Lines(screen.end() - 3, screen.end()),
              (Lines{"You feel a strange feeling. You feel as if you're no longer on Ostavel...",
                     "", "You are now Linking out of Ostavel..."}));
}

} // namespace
} // namespace ostavel::testing
