/*
 * Drives the Library scene with scripted keys through its loop: the Library prompt, the study, the
 * offer of the Prism Puzzle, then segment and position prompts until all five segments are white
 * and 6 is pressed, which leads back to the Library prompt. The puzzle's start depends on the
 * simulated wall clock, so a test that needs another arrangement than the default sets the seconds
 * before it runs the scene. A visit gives no value when the scene returns and 1 when the keys run
 * out at a prompt; many tests stop it that way to look at the last rows.
 */
#include "game/school.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace ostavel::testing {
namespace {

const std::string library_prompt = "Will you go to study? 1.Yes/2.No  ";
const std::string try_prompt = "Do you try and solve it? 1.Yes/2.No  ";
const std::string segment_prompt = "Which do you change? Segment 1-5 or 6  ";
const std::string position_prompt = "What position do you change it to? 1-5  ";
const std::string press_six = "If you have solved it, press 6";

// Seeds for the simulated wall clock, with the positions their five draws give (the generator
// keeps only the low 16 bits of the seconds).
constexpr std::int64_t seed_1_5_1_1_3 = 1'700'000'000; // the clock's own default
// One second after the default and already another arrangement: the low 16 bits are 61697 instead
// of 61696, and the last three draws change from 1, 1, 3 to 2, 4, 4.
constexpr std::int64_t seed_1_5_2_4_4 = 1'700'000'001;
// Below 65536, so nothing of it is cut off. A segment is white at position 6 minus its own number,
// which makes 5, 4, 3, 2, 1 the solved arrangement.
constexpr std::int64_t seed_5_4_3_2_1 = 5'201;

const std::string shown_1_5_1_1_3 = "The Puzzle: yellow yellow green blue red ";
const std::string shown_1_5_2_4_4 = "The Puzzle: yellow yellow blue red green ";
const std::string all_white = "The Puzzle: white white white white white ";

const std::vector<std::string> arrival = {
    "",
    "You arrive at the Library.",
    "You see scholars learning and studying, and teachers and Elders educating.",
};

// The pause after "You begin to study." is no row of the screen, so it is absent here and has to
// be checked in the journal or the sounds.
const std::vector<std::string> study = {
    "",
    "You begin to study.",
    "You feel you can understand more things.",
    "You stop reading and see a Prism Puzzle in front of you.",
};

const std::vector<std::string> solved = {
    "",
    "The white prism turns clear.",
    "You have solved it.",
    "You feel proud.",
    "A message of light shoots out.",
    "'Survival Depends Tradition Control'",
};

std::optional<int> visit_library(Transcript& t) {
    return t.run([] { game::library_scene(); });
}

// The screen's last rows are `expected`.
void expect_ends_with(const Transcript& t, const std::vector<std::string>& expected) {
    EXPECT_EQ(last(t.screen(), expected.size()), expected);
}

// The keys that bring a fresh visit to the first display of the puzzle.
const std::string to_the_puzzle = "1\r1\r";

std::vector<std::string> display(const std::string& puzzle_line) {
    return {"", puzzle_line, press_six};
}

TEST(Library, LeavingAtOnceReturnsWithNothingMore) {
    Transcript t{"2\r"};
    EXPECT_EQ(visit_library(t), std::nullopt);
    EXPECT_EQ(t.screen(), joined({arrival, {library_prompt + "2"}}));
}

TEST(Library, DecliningThePuzzleLeavesTheLibrary) {
    Transcript t{"1\r2\r"};
    EXPECT_EQ(visit_library(t), std::nullopt);
    EXPECT_EQ(t.screen(),
              joined({arrival,
                      {library_prompt + "1"},
                      study,
                      {try_prompt + "2", "", "You finish studying.", "You leave the Library."}}));
    const auto journal = t.journal_from("You begin to study.");
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[1], "[pause 2000 ms]");
    EXPECT_EQ(journal[2], "You feel you can understand more things.");
}

// Each case sends 0 and then the first number above the range, such as 7 where 1 to 6 are allowed,
// and lets the keys run out at the third prompt.
TEST(Library, WrongNumbersBringBackThePromptAlone) {
    struct Case {
        const char* name;
        std::string keys_to_reach;
        std::string prompt;
        std::string too_high;
        std::string last_line_before;
    };
    const std::vector<Case> cases = {
        {"library prompt", "", library_prompt, "3", arrival.back()},
        {"try prompt", "1\r", try_prompt, "3", study.back()},
        {"segment prompt", to_the_puzzle, segment_prompt, "7", press_six},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t{c.keys_to_reach + "0\r" + c.too_high + "\r"};
        EXPECT_EQ(visit_library(t), 1);
        // Starting the comparison one row above the prompt proves that nothing, not even a blank
        // line, is printed between the wrong answers.
        expect_ends_with(t, (std::vector<std::string>{c.last_line_before, c.prompt + "0",
                                                      c.prompt + c.too_high, c.prompt}));
    }
    Transcript t{"1\r0\r2\r"};
    EXPECT_EQ(visit_library(t), std::nullopt);
    EXPECT_EQ(t.sounds(), (std::vector<std::string>{"[pause 2000 ms]"}))
        << "the study is not repeated";
}

TEST(Library, ThePuzzleIntroductionLeadsToTheFirstDisplay) {
    Transcript t{to_the_puzzle};
    EXPECT_EQ(visit_library(t), 1);
    const auto screen = t.screen();
    const auto start = std::find(screen.begin(), screen.end(), try_prompt + "1");
    ASSERT_NE(start, screen.end());
    const std::vector<std::string> after(start + 1, screen.end());
    // Fifteen rows: a blank one and three of introduction, seven from the next blank row to the
    // one after "You begin...", three of display and the open prompt. The fixed count makes the
    // indexing below valid.
    ASSERT_EQ(after.size(), 15u);
    EXPECT_EQ(after[0], "");
    EXPECT_EQ(after[1], "The Prism Puzzle is a toy for young scholars,");
    // These two rows are held to their form, not their wording: not empty, at most 79 characters,
    // and not opened by the quote mark with which the puzzle's saying begins.
    for (const auto& line : {after[2], after[3]}) {
        EXPECT_FALSE(line.empty());
        EXPECT_LE(line.size(), 79u);
        EXPECT_NE(line.front(), '\'') << "narration";
    }
    EXPECT_EQ(std::vector<std::string>(after.begin() + 4, after.end()),
              joined({{"", "You see the Prism is arranged into five sections:",
                       "The object is to turn each one so that the end prism is totally clear.",
                       "To do this, all segments must first be white.",
                       "Each one segment must be turned the correct number of times.",
                       "You begin...", ""},
                      display(shown_1_5_1_1_3),
                      {segment_prompt}}));
    const auto journal = t.journal_from(after[3]);
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[1], "[pause 1000 ms]");
    EXPECT_EQ(journal[2], "");
    // The pauses belong to the study and the introduction. The final [quiet] comes with a run that
    // ends for want of keys; a visit that returns after the study records just its pause.
    EXPECT_EQ(t.sounds(),
              (std::vector<std::string>{"[pause 2000 ms]", "[pause 1000 ms]", "[quiet]"}));
}

// The draws of an attempt are the first five of one seeding of the clock: seeding before each
// draw would give five equal draws, and not seeding would continue the previous sequence.
TEST(Library, EachAttemptSeedsOnceFromTheClockBeforeItsFiveDraws) {
    struct Case {
        std::int64_t wall_seconds;
        std::string first_display;
    };
    // The three cases use the same keys, so only the seconds set before the visit can account for
    // the different displays.
    for (const auto& c : {Case{seed_1_5_1_1_3, shown_1_5_1_1_3},
                          Case{seed_1_5_2_4_4, shown_1_5_2_4_4}, Case{seed_5_4_3_2_1, all_white}}) {
        SCOPED_TRACE(c.first_display);
        Transcript t{to_the_puzzle};
        t.sim.clock.wall_seconds = c.wall_seconds;
        EXPECT_EQ(visit_library(t), 1);
        expect_ends_with(t, joined({display(c.first_display), {segment_prompt}}));
    }
}

TEST(Library, TheColourOfEachSegmentAtEachPosition) {
    // Rows are positions 1 to 5, columns segments 1 to 5.
    const std::array<std::array<std::string, 5>, 5> colours = {{
        {"yellow ", "red ", "green ", "blue ", "white "},
        {"red ", "green ", "blue ", "white ", "yellow "},
        {"green ", "blue ", "white ", "yellow ", "red "},
        {"blue ", "white ", "yellow ", "red ", "green "},
        {"white ", "yellow ", "red ", "green ", "blue "},
    }};
    // The arrangement the default clock draws.
    const std::array<int, 5> drawn = {1, 5, 1, 1, 3};
    for (int segment = 1; segment <= 5; ++segment) {
        for (int position = 1; position <= 5; ++position) {
            SCOPED_TRACE("segment " + std::to_string(segment) + " at " + std::to_string(position));
            Transcript t{to_the_puzzle + std::to_string(segment) + "\r" + std::to_string(position) +
                         "\r"};
            EXPECT_EQ(visit_library(t), 1);
            std::string expected = "The Puzzle: ";
            for (int s = 1; s <= 5; ++s) {
                // Each setting starts from the drawn arrangement, so only one segment can differ
                // from it. Segment 3 set to 3 takes row 3, column 3, which is white, while the
                // others keep 1, 5, 1 and 3: "yellow yellow white blue red ". Positions and
                // segments count from 1, the arrays from 0.
                const int at = s == segment ? position : drawn[static_cast<std::size_t>(s - 1)];
                expected +=
                    colours[static_cast<std::size_t>(at - 1)][static_cast<std::size_t>(s - 1)];
            }
            expect_ends_with(t, joined({{segment_prompt + std::to_string(segment), "",
                                         position_prompt + std::to_string(position)},
                                        display(expected),
                                        {segment_prompt}}));
        }
    }
}

// The number typed is the new position, not a number of turns: turning segment 3 by 3 from 1 would
// reach 4 and show yellow. 0 and 6 lie outside 1 to 5 and bring back the position prompt under a
// blank row, with the segment still chosen.
TEST(Library, APositionIsSetOutrightAndAWrongOneAsksForTheSameSegment) {
    // Segment 3 shows green at 1; 3 makes it white, and 3 again changes nothing.
    Transcript t{to_the_puzzle + "3\r0\r6\r3\r3\r3\r"};
    EXPECT_EQ(visit_library(t), 1);
    expect_ends_with(t, joined({display(shown_1_5_1_1_3),
                                {segment_prompt + "3", "", position_prompt + "0", "",
                                 position_prompt + "6", "", position_prompt + "3"},
                                display("The Puzzle: yellow yellow white blue red "),
                                {segment_prompt + "3", "", position_prompt + "3"},
                                display("The Puzzle: yellow yellow white blue red "),
                                {segment_prompt}}));
}

TEST(Library, CheckingAnUnsolvedPuzzleChangesNothing) {
    struct Case {
        const char* name;
        std::string settings;
        std::string puzzle_line;
    };
    // The two near misses each leave out a segment at one end, so a check that overlooked the
    // first or the last one would be caught. In the first, segment 5 stays at its drawn position
    // 3, red; in the second, segment 1 stays at 1, yellow.
    const std::vector<Case> cases = {
        {"as drawn", "", shown_1_5_1_1_3},
        {"four white, segment 5 not", "1\r5\r2\r4\r3\r3\r4\r2\r",
         "The Puzzle: white white white white red "},
        {"four white, segment 1 not", "2\r4\r3\r3\r4\r2\r5\r1\r",
         "The Puzzle: yellow white white white white "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t{to_the_puzzle + c.settings + "6\r"};
        EXPECT_EQ(visit_library(t), 1);
        expect_ends_with(
            t, joined({{segment_prompt + "6", "", c.puzzle_line, "", "You have not yet solved it."},
                       display(c.puzzle_line),
                       {segment_prompt}}));
    }
}

TEST(Library, SettingEverySegmentWhiteSolvesThePuzzle) {
    // The ten answers before 6 set segments 1 to 5 to 5, 4, 3, 2 and 1. White alone does not end
    // the attempt: the display and prompt appear once more, and the message waits for the 6. The
    // last 2 answers the Library prompt.
    Transcript t{to_the_puzzle + "1\r5\r2\r4\r3\r3\r4\r2\r5\r1\r6\r2\r"};
    EXPECT_EQ(visit_library(t), std::nullopt);
    // The saying is followed at once by the Library prompt.
    expect_ends_with(t, joined({display(all_white),
                                {segment_prompt + "6", "", all_white},
                                solved,
                                {library_prompt + "2"}}));
}

// No segment is touched before the 6, so the drawn arrangement alone must satisfy the check; a
// change by the player is not required.
TEST(Library, AnArrangementDrawnSolvedSolvesAtOnce) {
    Transcript t{to_the_puzzle + "6\r2\r"};
    t.sim.clock.wall_seconds = seed_5_4_3_2_1;
    EXPECT_EQ(visit_library(t), std::nullopt);
    expect_ends_with(t, joined({{"You begin...", ""},
                                display(all_white),
                                {segment_prompt + "6", "", all_white},
                                solved,
                                {library_prompt + "2"}}));
}

TEST(Library, SolvingAgainStartsAFreshAttemptFromTheStudy) {
    // With the clock standing still, a fresh seeding draws the first arrangement again; keeping
    // the solved positions would show five whites, and the generator left running would have
    // gone on to 1, 2, 2, 3, 3.
    const std::string make_all_white = "1\r5\r2\r4\r3\r3\r4\r2\r5\r1\r6\r";
    Transcript t{to_the_puzzle + make_all_white + to_the_puzzle};
    EXPECT_EQ(visit_library(t), 1);
    const auto screen = t.screen();
    const auto first_saying = std::find(screen.begin(), screen.end(), solved.back());
    ASSERT_NE(first_saying, screen.end());
    const std::vector<std::string> after(first_saying + 1, screen.end());
    // One answered Library prompt, four rows of study, the answered offer, and the fifteen rows
    // that a first attempt also prints from there to the open segment prompt make 21. The arrival
    // text is not among them.
    ASSERT_EQ(after.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 5),
              joined({{library_prompt + "1"}, study}));
    EXPECT_EQ(after[5], try_prompt + "1");
    EXPECT_EQ(after[7], "The Prism Puzzle is a toy for young scholars,");
    EXPECT_EQ(std::vector<std::string>(after.end() - 6, after.end()),
              joined({{"You begin...", ""}, display(shown_1_5_1_1_3), {segment_prompt}}));
    // Both pauses come twice, so the second attempt goes through the study and the introduction in
    // full.
    EXPECT_EQ(t.sounds(),
              (std::vector<std::string>{"[pause 2000 ms]", "[pause 1000 ms]", "[pause 2000 ms]",
                                        "[pause 1000 ms]", "[quiet]"}));
}

TEST(Library, ALaterVisitDrawsFromTheClockOfItsOwnTime) {
    // One Transcript serves both visits: the first uses 1, 1, 6 and 2, and the two answers left
    // over wait for the second. The clock is changed between them; had the first visit's seed been
    // kept, five whites would show again.
    Transcript t{to_the_puzzle + "6\r2\r" + to_the_puzzle};
    t.sim.clock.wall_seconds = seed_5_4_3_2_1;
    EXPECT_EQ(visit_library(t), std::nullopt);
    t.sim.clock.wall_seconds = seed_1_5_2_4_4;
    EXPECT_EQ(visit_library(t), 1);
    expect_ends_with(t, joined({display(shown_1_5_2_4_4), {segment_prompt}}));
}

} // namespace
} // namespace ostavel::testing
