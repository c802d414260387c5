/*
 * Drives the weaving ritual with scripted key strings and compares what it leaves behind: scores,
 * screen rows, and a journal that mixes lines, tones and pauses in order. One RitualScores travels
 * through the steps: trim_roots and weave_branches fill their fields, then finish_ritual plays the
 * pipe, throws the nets if the spores came, and has the elder speak a verdict on the total. The
 * study bonus and the player's name travel separately, in the Transcript's game. The whole ritual
 * and the scene are tested first, then each step alone, mostly from tables. A run that returns
 * nullopt reached its end without using up its keys too early.
 */
#include "game/weaving.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace ostavel::testing {
namespace {

using game::RitualScores;

// A block written as R"(<line end>...)": its lines, without the empty one the opening leaves.
std::vector<std::string> block(std::string_view text) {
    // The first character is dropped unseen, so the text must begin with a line end. An empty text
    // would make substr throw std::out_of_range.
    return lines(text.substr(1));
}

const std::vector<std::string> beep_1000_500 = {"[tone 1000 Hz]", "[pause 500 ms]", "[quiet]"};
const std::vector<std::string> beep_1000_1000 = {"[tone 1000 Hz]", "[pause 1000 ms]", "[quiet]"};
const std::vector<std::string> beep_1000_2000 = {"[tone 1000 Hz]", "[pause 2000 ms]", "[quiet]"};
const std::vector<std::string> beep_1000_3000 = {"[tone 1000 Hz]", "[pause 3000 ms]", "[quiet]"};

// The first line of each grade's verdict for a player named Tam, grade 1 first.
const std::array<std::string, 5> verdict_openings = {
    "'I am sorry, Tam , but you are not proficient in our traditions!'",
    "'I am sorry, Tam , but you are not proficient.'",
    "'Not bad, Tam , but you are need to perfect it.'",
    "'Good, Tam , not bad.'",
    "'Excellent, Tam!'",
};

// The grade the last verdict in the journal spoke, 1 to 5; 0 when there was none.
int spoken_grade(const Transcript& t) {
    const auto journal = t.journal();
    // Searching from the end finds the latest verdict when one transcript holds several rituals.
    // The greeting on arrival spells its line "approahes", so this exact comparison does not stop
    // there.
    const auto elder = std::find(journal.rbegin(), journal.rend(), "An Elder approaches you.");
    // The distance from rbegin is the number of lines after the elder's line. With fewer than two,
    // stepping forward below would leave the journal.
    if (elder == journal.rend() || elder - journal.rbegin() < 2)
        return 0;
    // Subtracting from a reverse iterator moves towards the end of the journal: one step is the
    // empty line, two steps the opening of the verdict.
    const auto& opening = *(elder - 2);
    const auto grade = std::find(verdict_openings.begin(), verdict_openings.end(), opening);
    if (grade == verdict_openings.end())
        return 0;
    // The index counts from 0 and grades from 1: "'Good, Tam , not bad.'" is at index 3 and gives
    // 4. A player with another name matches no opening and gets 0.
    return static_cast<int>(grade - verdict_openings.begin()) + 1;
}

// The four steps of one ritual, as the scene runs them after the ready prompt.
RitualScores run_ritual_steps(Transcript& t) {
    // The same object goes through the three calls below, because the verdict inside finish_ritual
    // needs the scores of the earlier steps.
    RitualScores scores;
    // A key string that is too short makes run return a value, which fails here. This is EXPECT
    // and not ASSERT because GoogleTest's fatal assertions need a function returning void, so the
    // scores are returned even after a failure.
    EXPECT_EQ(t.run([&] {
        game::trim_roots(scores);
        game::weave_branches(scores);
        game::finish_ritual(t.game, scores);
    }),
              std::nullopt)
        << "every step got its answer";
    return scores;
}

// One whole ritual given as keys, with the result expected from each step. Rows are filled by
// position, so the order of the fields must match the order in the table.
struct RitualCase {
    const char* what;
    // The trimming answers, the weaving answers, the notes and the net, in the order asked.
    const char* keys;
    // Goes into the game before the ritual and is added to the total, not to any one step's score.
    std::int16_t study_bonus;
    // The last attempt of a step decides its score; attempts are not added up. Nets stay 0 when no
    // note drew the spores, and then the keys hold no throw.
    std::int16_t trim, weave, pipe, nets;
    // The four scores plus the study bonus: 5 + 5 + 10 + 5 + 3 = 28 in the best row.
    std::int16_t total;
    // Follows from the total in bands of five: 1 to 5 is grade 1, 6 to 10 grade 2, 11 to 15 grade
    // 3, 16 to 20 grade 4, and 21 upwards grade 5.
    int grade;
};

// Rows stand on both sides of each grade boundary. Reading "4\r4\r1\r9\r4\r": trim 4 scores 5,
// weave 4 scores 5, note 1 fails, note 9 at the second attempt scores 7, and throw 4 scores 4, so
// 21 and grade 5. Strings are split after "\x1b" because a hex escape takes in all the hex digits
// that follow, and "\x1b4" would be read as one escape.
const RitualCase ritual_cases[] = {
    {"the lowest total", "6\r9\r1\r2\r3\r", 0, 1, 0, 0, 0, 1, 1},
    {"the top of grade 1", "4\r10\r1\r16\r14\r", 0, 5, 0, 0, 0, 5, 1},
    {"the bottom of grade 2", "7\r3\r2\r15\r16\r", 0, 1, 5, 0, 0, 6, 2},
    {"the top of grade 2", "4\r4\r1\r16\r3\r", 0, 5, 5, 0, 0, 10, 2},
    {"the bottom of grade 3", "4\r4\r1\r16\r7\r", 0, 5, 5, 1, 0, 11, 3},
    {"Esc at the first trim, then a proper one",
     "\x1b"
     "4\r5\r1\r2\r8\r1\r",
     0, 5, 5, 5, 0, 15, 3},
    {"damaged at the second weave", "6\r1\r9\r8\r4\r", 0, 1, 0, 10, 4, 15, 3},
    {"Esc at both trims and at a weave",
     "\x1b\x1b\x1b"
     "2\r2\r8\r2\r",
     0, 1, 1, 10, 2, 14, 3},
    {"the bottom of grade 4", "4\r7\r7\r8\r5\r", 0, 5, 1, 10, 0, 16, 4},
    {"the top of grade 4", "4\r4\r8\r1\r", 0, 5, 5, 10, 0, 20, 4},
    {"the bottom of grade 5", "4\r4\r1\r9\r4\r", 0, 5, 5, 7, 4, 21, 5},
    {"the best without the study", "3\r5\r9\r3\r", 0, 5, 5, 10, 5, 25, 5},
    {"the best with the study", "5\r3\r8\r3\r", 3, 5, 5, 10, 5, 28, 5},
    {"the study lifting 15 into grade 4", "4\r4\r1\r1\r9\r5\r", 3, 5, 5, 5, 0, 18, 4},
    {"notes 0 and 17 keep the first attempt", "4\r4\r0\r17\r9\r2\r", 0, 5, 5, 10, 2, 22, 5},
    {"notes 0 and 17 keep the second attempt", "4\r4\r1\r0\r17\r8\r3\r", 0, 5, 5, 7, 5, 22, 5},
    {"a low retry with no penalty", "0\r4\r2\r4\r1\r16\r10\r", 0, 5, 5, 1, 0, 11, 3},
};

// Checks each step's score before the total and the grade, so a failure shows which step went
// wrong. Every row gets a fresh Transcript, and no bonus or journal carries over to the next.
TEST(WeavingRitual, ScoresTotalAndGradeFollowTheAnswers) {
    for (const auto& c : ritual_cases) {
        SCOPED_TRACE(c.what);
        Transcript t{c.keys};
        // verdict_openings has this name written into its lines, and spoken_grade compares whole
        // lines.
        t.game.player_name = "Tam";
        t.game.weave_study_bonus = c.study_bonus;
        const auto scores = run_ritual_steps(t);
        EXPECT_EQ(scores.trim_score, c.trim);
        EXPECT_EQ(scores.weave_score, c.weave);
        EXPECT_EQ(scores.pipe_score, c.pipe);
        EXPECT_EQ(scores.nets_score, c.nets);
        // The bonus reaches the total through the game, so the game is passed along with the
        // scores.
        EXPECT_EQ(game::ritual_total(t.game, scores), c.total);
        EXPECT_EQ(spoken_grade(t), c.grade);
        // Together with the nullopt check in run_ritual_steps this fixes the number of questions:
        // too few keys end the run early, and too many are left over here.
        EXPECT_EQ(t.sim.keyboard.keys_left(), 0u) << "every answer was asked for";
    }
}

// Two visits share one transcript, so the expected screen holds both in turn. The first uses up 0,
// 3, Esc and 2, the second the last 2.
TEST(WeavingScene, GreetsByNameAndLeavesOnTwoWithNoFurtherLine) {
    // 0, 3 and Esc are not answers to the ready prompt; a second visit greets again.
    Transcript t{"0\r3\r\x1b"
                 "2\r2\r"};
    // The blanks around the name must survive: the greeting shows the one blank of its own text
    // and then the two of the name.
    t.game.player_name = "  Tam Ro ";
    EXPECT_EQ(t.run([&] { game::weaving_scene(t.game); }), std::nullopt);
    EXPECT_EQ(t.run([&] { game::weaving_scene(t.game); }), std::nullopt);
    // Uses lines() and not block(), because the empty first row belongs to the expected screen:
    // each visit begins by leaving one.
    EXPECT_EQ(t.screen(), lines(R"(
You arrive at the Weaving.
Several other people are here, all deep in the ritual.
An Elder approahes you.
'Greetings,   Tam Ro .'
'Do not forget,   Tam Ro  , that the key to the ritual is balance.'
'Are you ready for the ritual?'

1.Yes, I am ready/2.No, I will leave 0
1.Yes, I am ready/2.No, I will leave 3
1.Yes, I am ready/2.No, I will leave 
1.Yes, I am ready/2.No, I will leave 2

You arrive at the Weaving.
Several other people are here, all deep in the ritual.
An Elder approahes you.
'Greetings,   Tam Ro .'
'Do not forget,   Tam Ro  , that the key to the ritual is balance.'
'Are you ready for the ritual?'

1.Yes, I am ready/2.No, I will leave 2)"));
    // Refused answers and leaving are silent.
    EXPECT_TRUE(t.sounds().empty());
}

// Keys in order: ready, trim 4, weave 4, note 9, throw 3. They score 5 + 5 + 10 + 5 = 25, which is
// grade 5 with no study bonus. The expected text is longer than the 25 rows of the screen, so
// screen() has to include rows that have scrolled away. Tones and pauses do not show in it; the
// journals of the single steps cover them.
TEST(WeavingScene, TheBestRitualFromArrivalToVerdict) {
    Transcript t{"1\r4\r4\r9\r3\r"};
    t.game.player_name = "Tam";
    EXPECT_EQ(t.run([&] { game::weaving_scene(t.game); }), std::nullopt);
    EXPECT_EQ(t.screen(), lines(R"(
You arrive at the Weaving.
Several other people are here, all deep in the ritual.
An Elder approahes you.
'Greetings, Tam.'
'Do not forget, Tam , that the key to the ritual is balance.'
'Are you ready for the ritual?'

1.Yes, I am ready/2.No, I will leave 1
'Good, please proceed, Tam'
Your first task is to trim the Lattice Roots.
The first few Roots are about 7 long.
How much will you trim them? 0-7  4
The Lattice Roots look to be of proper length.
You continue to trim the Lattice Roots.
You move on to the Weave.

You must Weave the branches carefully.
How fast do you Weave? 1-10  4
The Weaving is going nicely.
You continue to Weave.
You move onto the Puffer Spores.

As with the ritual, you must play a pipe to draw the spores.
Play a note. 1-16  9
What a beautiful sound!
The Puffer Spores are coming!
You must now catch the spores. Get ready!
Time yourself. Be patient! When do you throw the net? 1-5  3
Perfect throw, you caught the best spores.
An Elder approaches you.

'Excellent, Tam!'
'I will tell you an anceint poem now.'
'Creativity Weaves Infinite Possibilities.'
'Remember it. Go on your way now.')"));
}

// The first ritual scores 5 + 5 + 10 + 5 = 25. In the second, notes 1, 16 and 7 all miss, and the
// last of them leaves 1 as the pipe score.
TEST(WeavingScene, EachRitualStartsFromNothing) {
    // The second ritual draws no spores: the first one's catch must not count again.
    Transcript t{"1\r4\r4\r8\r3\r"
                 "1\r4\r4\r1\r16\r7\r"};
    t.game.player_name = "Tam";
    EXPECT_EQ(t.run([&] { game::weaving_scene(t.game); }), std::nullopt);
    EXPECT_EQ(spoken_grade(t), 5);
    EXPECT_EQ(t.run([&] { game::weaving_scene(t.game); }), std::nullopt);
    // A catch of 5 left over from the first ritual would lift 11 to 16 and the grade to 4, so the
    // grade alone tells whether the scores were cleared.
    EXPECT_EQ(spoken_grade(t), 3) << "5 + 5 + 1 and no nets";
}

// One run of a single step, used for both the trimming and the weaving tables.
struct StepCase {
    const char* what;
    const char* keys;
    // Compared with the score field of the step under test: trim_score for trim_cases, weave_score
    // for weave_cases.
    std::int16_t score;
    // The journal of the step: its prompts with the answers typed, its lines and sounds.
    const char* journal;
};

// 3 to 5 is a proper trim and scores 5; 6 or 7 is too much and ends the step with 1; 0 to 2 is too
// little and gives one more try, where a second miss also scores 1. Numbers outside 0 to 7 are
// asked again without a sound and without using up a try. Esc counts as 0, which is in range, so
// it does use one. The last three lines are the same after every outcome.
const StepCase trim_cases[] = {
    {"a proper trim at once", "4\r", 5, R"(
How much will you trim them? 0-7  4
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
[pause 2000 ms]
The Lattice Roots look to be of proper length.
You continue to trim the Lattice Roots.
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
You move on to the Weave.

You must Weave the branches carefully.)"},
    {"out of range first, then too long and proper", "-1\r8\r0\r5\r", 5, R"(
How much will you trim them? 0-7  -1
How much will you trim them? 0-7  8
How much will you trim them? 0-7  0
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
It looks too long.
You trimmed off 0last time.
Try some other roots.
How much will you trim them? 0-7  5
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
[pause 2000 ms]
The Lattice Roots look to be of proper length.
You continue to trim the Lattice Roots.
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
You move on to the Weave.

You must Weave the branches carefully.)"},
    {"too much at once asks no more", "6\r", 1, R"(
How much will you trim them? 0-7  6
[tone 1000 Hz]
[pause 3000 ms]
[quiet]
It looks like you trimmed too much.
You move on to the Weaving.
You move on to the Weave.

You must Weave the branches carefully.)"},
    {"still too long sounds nothing", "1\r-5\r2\r", 1, R"(
How much will you trim them? 0-7  1
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
It looks too long.
You trimmed off 1last time.
Try some other roots.
How much will you trim them? 0-7  -5
How much will you trim them? 0-7  2
It still looks too long.
You move onto the Weave.
You move on to the Weave.

You must Weave the branches carefully.)"},
    {"too long, then too much", "2\r7\r", 1, R"(
How much will you trim them? 0-7  2
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
It looks too long.
You trimmed off 2last time.
Try some other roots.
How much will you trim them? 0-7  7
[tone 1000 Hz]
[pause 3000 ms]
[quiet]
It looks like you trimmed too much.
You move on to the Weaving.
You move on to the Weave.

You must Weave the branches carefully.)"},
    {"Esc twice trims off 0 twice", "\x1b\x1b", 1, R"(
How much will you trim them? 0-7  
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
It looks too long.
You trimmed off 0last time.
Try some other roots.
How much will you trim them? 0-7  
It still looks too long.
You move onto the Weave.
You move on to the Weave.

You must Weave the branches carefully.)"},
};

// The journal, unlike the screen, shows where a tone falls between two lines, so a message written
// before its sound would fail here.
TEST(Trimming, EachOutcomeSoundsThenShowsItsLines) {
    for (const auto& c : trim_cases) {
        SCOPED_TRACE(c.what);
        Transcript t{c.keys};
        RitualScores scores;
        // Also shows that the step stops asking: one more prompt would find no keys and make run
        // return a value.
        EXPECT_EQ(t.run([&] { game::trim_roots(scores); }), std::nullopt);
        EXPECT_EQ(t.journal(), block(c.journal));
        EXPECT_EQ(scores.trim_score, c.score);
    }
}

// 3 to 5 is right and scores 5, 1 or 2 is too slow, 6 to 8 too fast, and 9 or 10 damages the
// branches. Too slow or too fast gives one retry under a different prompt, and a second miss
// scores 1. Damage ends the step with 0, even on the retry. Esc gives 0, which is not in the list
// here, so unlike in trimming it only repeats the prompt, at either attempt.
const StepCase weave_cases[] = {
    {"going nicely at once", "4\r", 5, R"(
How fast do you Weave? 1-10  4
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
[pause 2000 ms]
The Weaving is going nicely.
You continue to Weave.
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
You move onto the Puffer Spores.)"},
    {"damaged at once", "10\r", 0, R"(
How fast do you Weave? 1-10  10
[tone 1000 Hz]
[pause 500 ms]
[quiet]
Some of the branches are being damaged.
You move onto the Puffer Spores.)"},
    {"unlisted answers, then too slow twice",
     "0\r11\r\x1b"
     "1\r\x1b"
     "2\r",
     1, R"(
How fast do you Weave? 1-10  0
How fast do you Weave? 1-10  11
How fast do you Weave? 1-10  
How fast do you Weave? 1-10  1
[tone 1000 Hz]
[pause 3000 ms]
[quiet]
The Weaving is not staying properly.
How fast do you Weave this time? 1-10  
How fast do you Weave this time? 1-10  2
[tone 1000 Hz]
[pause 3000 ms]
[quiet]
The Weaving still is not staying properly.
You move onto the Puffer Spores.)"},
    {"too fast twice", "6\r8\r", 1, R"(
How fast do you Weave? 1-10  6
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
It's not going well, try again.
You must Weave the branches carefully.
How fast do you Weave this time? 1-10  8
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
The Weave is not going well...
You move onto the Puffer Spores.)"},
    {"too fast, then right", "7\r4\r", 5, R"(
How fast do you Weave? 1-10  7
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
It's not going well, try again.
You must Weave the branches carefully.
How fast do you Weave this time? 1-10  4
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
[pause 2000 ms]
The Weaving is going nicely.
You continue to Weave.
[tone 1000 Hz]
[pause 2000 ms]
[quiet]
You move onto the Puffer Spores.)"},
    {"too slow, then damaging", "2\r9\r", 0, R"(
How fast do you Weave? 1-10  2
[tone 1000 Hz]
[pause 3000 ms]
[quiet]
The Weaving is not staying properly.
How fast do you Weave this time? 1-10  9
[tone 1000 Hz]
[pause 500 ms]
[quiet]
Some of the branches are being damaged.
You move onto the Puffer Spores.)"},
    {"too fast, then too slow", "8\r1\r", 1, R"(
How fast do you Weave? 1-10  8
[tone 1000 Hz]
[pause 1000 ms]
[quiet]
It's not going well, try again.
You must Weave the branches carefully.
How fast do you Weave this time? 1-10  1
[tone 1000 Hz]
[pause 3000 ms]
[quiet]
The Weaving still is not staying properly.
You move onto the Puffer Spores.)"},
};

// Starting from a score no outcome gives matters most for the damaged cases, whose 0 could
// otherwise be a value nobody wrote.
TEST(Weaving, EachOutcomeSoundsThenShowsItsLines) {
    for (const auto& c : weave_cases) {
        SCOPED_TRACE(c.what);
        Transcript t{c.keys};
        RitualScores scores;
        scores.weave_score = 9; // each outcome sets its own score
        EXPECT_EQ(t.run([&] { game::weave_branches(scores); }), std::nullopt);
        EXPECT_EQ(t.journal(), block(c.journal));
        EXPECT_EQ(scores.weave_score, c.score);
    }
}

// The pitch is 125 Hz times the note: note 1 sounds at 125 Hz, note 8 at 1000 Hz and note 16 at
// 2000 Hz.
TEST(Pipe, EachNoteSoundsItsPitchForTwoSecondsBeforeItsMessage) {
    const std::array<std::string, 16> first_messages = {
        "It sounded too low. Try again.",
        "It sounded too low. Try again.",
        "It sounded too low. Try again.",
        "It sounded low. Try again.",
        "It sounded low. Try again.",
        "It sounded a low. Try again.",
        "It sounded a little low. Try again.",
        "What a beautiful sound!",
        "What a beautiful sound!",
        "It sounded a little high. Try again.",
        "It sounded high. Try again.",
        "It sounded high. Try again.",
        "It sounded high. Try again.",
        "It sounded too high. Try again.",
        "It sounded too high. Try again.",
        "It sounded too high. Try again.",
    };
    for (int note = 1; note <= 16; ++note) {
        SCOPED_TRACE("note " + std::to_string(note));
        Transcript t{std::to_string(note) + "\r"};
        RitualScores scores;
        // The result is ignored on purpose: after a wrong note the run ends at the second prompt
        // for want of keys, and just the first attempt is compared.
        t.run([&] { game::call_the_spores(scores); });
        const auto journal = t.journal();
        // Must be fatal: the copy below takes five entries and would run past the end of a shorter
        // journal.
        ASSERT_GE(journal.size(), 5u);
        const std::vector<std::string> heard(journal.begin(), journal.begin() + 5);
        EXPECT_EQ(heard, (std::vector<std::string>{
                             "Play a note. 1-16  " + std::to_string(note),
                             "[tone " + std::to_string(125 * note) + " Hz]",
                             "[pause 2000 ms]",
                             "[quiet]",
                             first_messages[note - 1],
                         }));
    }
}

// Covers all 48 pairs of note and attempt. Notes 8 and 9 score 10, 7 or 5 depending on the
// attempt, and the other notes lose a point per attempt down to 0.
TEST(Pipe, EachAttemptScoresTheNoteByItsOwnColumn) {
    // Notes 1 to 16 at the first, second and third attempt.
    const std::array<std::array<std::int16_t, 3>, 16> expected = {{
        {0, 0, 0},
        {0, 0, 0},
        {0, 0, 0},
        {2, 1, 0},
        {2, 1, 0},
        {2, 1, 0},
        {3, 2, 1},
        {10, 7, 5},
        {10, 7, 5},
        {3, 2, 1},
        {2, 1, 0},
        {2, 1, 0},
        {2, 1, 0},
        {0, 0, 0},
        {0, 0, 0},
        {0, 0, 0},
    }};
    for (int attempt = 0; attempt < 3; ++attempt) {
        for (int note = 1; note <= 16; ++note) {
            SCOPED_TRACE("note " + std::to_string(note) + ", attempt " +
                         std::to_string(attempt + 1));
            // Earlier attempts with a note that scores something, to be overwritten.
            std::string keys;
            // Note 7 is wrong but scores 3, then 2. For note 5 at the third attempt the keys are
            // "7\r7\r5\r" and the result must be 0; adding the attempts up would give 5.
            for (int earlier = 0; earlier < attempt; ++earlier)
                keys += "7\r";
            Transcript t{keys + std::to_string(note) + "\r"};
            RitualScores scores;
            // Keeps this value when the keys run out inside the call, because the assignment is
            // then never reached.
            bool came = false;
            const auto end = t.run([&] { came = game::call_the_spores(scores); });
            // Holds for runs cut off at the next prompt too, so the score has to be stored at each
            // attempt and not when the call returns.
            EXPECT_EQ(scores.pipe_score, expected[note - 1][attempt]);
            const bool right = note == 8 || note == 9;
            EXPECT_EQ(came, right);
            // A wrong note before the last attempt leads to the next prompt, where keys run out.
            EXPECT_EQ(end.has_value(), !right && attempt < 2);
        }
    }
}

// 0, 17, Esc and -3 are asked again under the same prompt, with no tone and no attempt lost. The
// notes that count are 5, 6 and 7, and the last one leaves the score at 1.
TEST(Pipe, LaterAttemptsHaveTheirOwnPromptsAndMessages) {
    Transcript t{"0\r17\r5\r\x1b"
                 "6\r-3\r7\r"};
    RitualScores scores;
    // Starts as true so that the false below can come only from the call.
    bool came = true;
    EXPECT_EQ(t.run([&] { came = game::call_the_spores(scores); }), std::nullopt);
    EXPECT_FALSE(came);
    EXPECT_EQ(scores.pipe_score, 1);
    EXPECT_EQ(t.journal(), block(R"(
Play a note. 1-16  0
Play a note. 1-16  17
Play a note. 1-16  5
[tone 625 Hz]
[pause 2000 ms]
[quiet]
It sounded low. Try again.
Try another note. 1-16  
Try another note. 1-16  6
[tone 750 Hz]
[pause 2000 ms]
[quiet]
It sounded a low. Try once more.
Try another note one last time. 1-16  -3
Try another note one last time. 1-16  7
[tone 875 Hz]
[pause 2000 ms]
[quiet]
It sounded a little low.)"));
}

// Checks the wording of the second and third attempts, where the ending changes from "Try again."
// to "Try once more." and then to nothing.
TEST(Pipe, EveryBandHasItsTextAtTheLaterAttempts) {
    struct Case {
        const char* keys;
        const char* message;
    };
    // Two notes reach the second attempt and three the third. The leading 1s are wrong notes used
    // to get there.
    const Case cases[] = {
        {"1\r2\r", "It sounded too low. Try once more."},
        {"1\r4\r", "It sounded low. Try once more."},
        {"1\r6\r", "It sounded a low. Try once more."},
        {"1\r7\r", "It sounded a little low. Try once more."},
        {"1\r10\r", "It sounded a little high. Try once more."},
        {"1\r13\r", "It sounded high. Try once more."},
        {"1\r15\r", "It sounded too high. Try once more."},
        {"1\r1\r3\r", "It sounded too low."},
        {"1\r1\r5\r", "It sounded low."},
        {"1\r1\r6\r", "It sounded a low."},
        {"1\r1\r10\r", "It sounded a little high."},
        {"1\r1\r11\r", "It sounded high."},
        {"1\r1\r16\r", "It sounded too high."},
        {"1\r1\r8\r", "What a beautiful sound!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Transcript t{c.keys};
        RitualScores scores;
        t.run([&] { game::call_the_spores(scores); });
        // The message comes right after the last note's sound.
        const auto journal = t.journal();
        // Each attempt has such a pause, so the search runs from the end to find the last one.
        // Counting from the pause and not from the end of the journal keeps a following prompt
        // from mattering.
        const auto note_end = std::find(journal.rbegin(), journal.rend(), "[pause 2000 ms]");
        ASSERT_GE(note_end - journal.rbegin(), 2);
        // One line after the pause is "[quiet]", and two lines after it the message.
        EXPECT_EQ(*(note_end - 2), c.message);
    }
}

// The score does not rise steadily with the answer: 3 is best with 5, 4 gives 4, 2 gives 2, and
// both ends give 0.
TEST(Nets, EachThrowShowsItsLineAndScoreWithNoSound) {
    struct Case {
        const char* answer;
        const char* line;
        std::int16_t score;
    };
    const Case cases[] = {
        {"1", "Bad timing, you caught nothing.", 0},
        {"2", "Too low, you caught bad spores.", 2},
        {"3", "Perfect throw, you caught the best spores.", 5},
        {"4", "A little high, but you manage to catch good spores.", 4},
        {"5", "Too high, the nets fall, catching nothing.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Transcript t{std::string(c.answer) + "\r"};
        RitualScores scores;
        // No throw scores 9, so the rows expecting 0 show that a failed throw writes its score as
        // well.
        scores.nets_score = 9;
        EXPECT_EQ(t.run([&] { game::throw_nets(scores); }), std::nullopt);
        // Comparing the whole journal also rules out tones and pauses, which would appear as extra
        // entries.
        EXPECT_EQ(t.journal(),
                  (std::vector<std::string>{
                      "You must now catch the spores. Get ready!",
                      std::string("Time yourself. Be patient! When do you throw the net? 1-5  ") +
                          c.answer,
                      c.line,
                  }));
        EXPECT_EQ(scores.nets_score, c.score);
    }
}

// 0, 6 and Esc are refused, and each time both lines come again, not just the question. The 4 that
// follows is scored as if it were the first throw.
TEST(Nets, AnUnlistedThrowShowsTheWarningAgain) {
    Transcript t{"0\r6\r\x1b"
                 "4\r"};
    RitualScores scores;
    EXPECT_EQ(t.run([&] { game::throw_nets(scores); }), std::nullopt);
    EXPECT_EQ(scores.nets_score, 4);
    EXPECT_EQ(t.journal(), block(R"(
You must now catch the spores. Get ready!
Time yourself. Be patient! When do you throw the net? 1-5  0
You must now catch the spores. Get ready!
Time yourself. Be patient! When do you throw the net? 1-5  6
You must now catch the spores. Get ready!
Time yourself. Be patient! When do you throw the net? 1-5  
You must now catch the spores. Get ready!
Time yourself. Be patient! When do you throw the net? 1-5  4
A little high, but you manage to catch good spores.)"));
}

// Enters the ritual after the first two steps, with their scores set by hand. The total is 5 + 5 +
// 1 = 11, the lowest of grade 3.
TEST(FinishRitual, NoSporesMeansNoNetsAndTheVerdictAtOnce) {
    Transcript t{"1\r16\r7\r"};
    t.game.player_name = "Tam";
    RitualScores scores;
    scores.trim_score = 5;
    scores.weave_score = 5;
    EXPECT_EQ(t.run([&] { game::finish_ritual(t.game, scores); }), std::nullopt);
    EXPECT_EQ(scores.pipe_score, 1);
    EXPECT_EQ(scores.nets_score, 0);
    EXPECT_EQ(t.journal(), block(R"(

As with the ritual, you must play a pipe to draw the spores.
Play a note. 1-16  1
[tone 125 Hz]
[pause 2000 ms]
[quiet]
It sounded too low. Try again.
Try another note. 1-16  16
[tone 2000 Hz]
[pause 2000 ms]
[quiet]
It sounded too high. Try once more.
Try another note one last time. 1-16  7
[tone 875 Hz]
[pause 2000 ms]
[quiet]
It sounded a little low.
An Elder approaches you.

'Not bad, Tam , but you are need to perfect it.'
'Please go to our school and master the traditions.')"));
}

// Note 9 at the second attempt scores 7 and throw 1 scores 0, so the total is 17 and the grade 4:
// coming to the nets does not depend on catching anything.
TEST(FinishRitual, SporesLeadToTheNetsAndThenTheVerdict) {
    Transcript t{"2\r9\r1\r"};
    t.game.player_name = "Tam";
    RitualScores scores;
    scores.trim_score = 5;
    scores.weave_score = 5;
    EXPECT_EQ(t.run([&] { game::finish_ritual(t.game, scores); }), std::nullopt);
    // Starts at the second note, because the opening and a failed first note are compared in full
    // in the test above.
    EXPECT_EQ(t.journal_from("Try another note. 1-16  9"), block(R"(
Try another note. 1-16  9
[tone 1125 Hz]
[pause 2000 ms]
[quiet]
What a beautiful sound!
The Puffer Spores are coming!
You must now catch the spores. Get ready!
Time yourself. Be patient! When do you throw the net? 1-5  1
Bad timing, you caught nothing.
An Elder approaches you.

'Good, Tam , not bad.'
'You should go to our school and learn to perfect it.'
'I will tell you, however, of a remembered poem.'
[pause 2000 ms]
'Creativity Weaves Infinite Possibilities.'
'Go on your way now.')"));
}

// The totals with the bonus are 1, 6, 15, 20 and 28, one in each grade. The pause before the poem
// has no tone.
TEST(Verdict, EachGradeSpeaksItsLinesAndOnlyTheBestTwoPauseForThePoem) {
    struct Case {
        RitualScores scores;
        std::int16_t study_bonus;
        const char* journal;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, 0, R"(
An Elder approaches you.

'I am sorry, Tam , but you are not proficient in our traditions!'
'Please go to our school and learn how it is done.')"},
        {{5, 1, 0, 0}, 0, R"(
An Elder approaches you.

'I am sorry, Tam , but you are not proficient.'
'Please go to our school and learn how it is done.')"},
        {{5, 5, 5, 0}, 0, R"(
An Elder approaches you.

'Not bad, Tam , but you are need to perfect it.'
'Please go to our school and master the traditions.')"},
        {{5, 5, 7, 0}, 3, R"(
An Elder approaches you.

'Good, Tam , not bad.'
'You should go to our school and learn to perfect it.'
'I will tell you, however, of a remembered poem.'
[pause 2000 ms]
'Creativity Weaves Infinite Possibilities.'
'Go on your way now.')"},
        {{5, 5, 10, 5}, 3, R"(
An Elder approaches you.

'Excellent, Tam!'
'I will tell you an anceint poem now.'
[pause 2000 ms]
'Creativity Weaves Infinite Possibilities.'
'Remember it. Go on your way now.')"},
    };
    for (const auto& c : cases) {
        // Has no keys, so a verdict that asked for anything would end the run with a value and
        // fail.
        Transcript t;
        t.game.player_name = "Tam";
        t.game.weave_study_bonus = c.study_bonus;
        EXPECT_EQ(t.run([&] { game::elder_verdict(t.game, c.scores); }), std::nullopt);
        EXPECT_EQ(t.journal(), block(c.journal));
    }
}

} // namespace
} // namespace ostavel::testing
