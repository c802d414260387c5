/*
 * Plays the School scene from typed keys and compares what it writes with expected rows. Each test
 * builds a Transcript from its keys, runs the scene through play_school, then reads the screen for
 * rows, the journal for rows together with pauses, or the sounds for the pauses alone. The longer
 * tests are tables: one for wrong answers, one for the routes between the two menu forms, and one
 * for the shape of the lectures and lessons. The prompts are shared constants, and an answered
 * prompt is expected as the prompt with its answer joined on.
 */
#include "game/school.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ostavel::testing {
namespace {

// The typed answer is echoed straight after the prompt, so its trailing spaces count: a row reads
// first_menu + "4" once 4 is answered.
const std::string first_menu = "Are you here to: 1.Learn/2.Teach/3.Study/4.Leave? ";
const std::string later_menu = "Will you now: 1.Learn/2.Teach/3.Study/4.Leave? ";
const std::string ready_to_learn = "Are you ready to learn? 1.Yes/2.No  ";
const std::string learn_prompt = "What will you learn?  ";
const std::string study_offer = "Do you study? 1.Yes/2.No  ";
const std::string ready_to_teach = "Are you ready to teach? 1.Yes/2.No  ";
const std::string teach_prompt = "What will you teach?  ";
const std::string elders_offer = "'Shall I?' 1.Yes/2.No  ";

// The empty string is the blank row that the scene writes before its first line. The blank row
// before the menu is not part of this list, because a wrong answer writes that one again without
// the arrival.
const std::vector<std::string> arrival = {
    "",
    "You arrive at the place of learning on Ostavel.",
    "The entranceway is filled with colors.",
    "You see the yellow, red, green, blue, and white paint.",
    "The School is a special place on Ostavel.",
};

// Ends before learn_prompt, since a wrong subject number repeats the prompt without this list.
const std::vector<std::string> subject_list = {
    "",
    "What will you study?",
    "1. The Ages",
    "2. The Weave rituals",
    "3. Ostaveli Vocabulary",
    "4. Ostavel Geography",
    "5. Ice Shield Chemistry",
};

// Gives nullopt when the scene returns by itself and 1 when the keys run out while it still asks.
// A test can therefore stop at a chosen prompt by ending its keys there.
std::optional<int> play_school(Transcript& t) {
    return t.run([&] { game::school_scene(t.game); });
}

// The rows after the first row equal to `start`, up to (not including) the first later row that
// begins with `end_prefix`.
std::vector<std::string> rows_between(const Transcript& t, const std::string& start,
                                      const std::string& end_prefix) {
    // One local copy serves every search below, so that the iterators belong to the same
    // container.
    const auto screen = t.screen();
    auto first = std::find(screen.begin(), screen.end(), start);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the return below keeps the search from going past the end.
    EXPECT_NE(first, screen.end()) << "no row " << start;
    if (first == screen.end())
        return {};
    // The search for the end begins after the start row, so a start row that itself begins with
    // end_prefix does not close the range at once.
    ++first;
    // A prefix is matched because the closing prompt may already carry its answer: later_menu
    // finds both the waiting prompt and the row later_menu + "4".
    const auto last = std::find_if(
        first, screen.end(), [&](const std::string& row) { return row.starts_with(end_prefix); });
    // With no closing row the result still runs to the end of the screen, after this failure has
    // been recorded.
    EXPECT_NE(last, screen.end()) << "no row starting with " << end_prefix;
    return {first, last};
}

TEST(School, LeavingAtOnceShowsTheArrivalAndReturns) {
    Transcript t{"4\r"};
    EXPECT_EQ(play_school(t), std::nullopt) << "the scene returns to the hub";
    EXPECT_EQ(t.screen(), joined({arrival, {"", first_menu + "4"}}));
    EXPECT_TRUE(t.sounds().empty());
}

// Every prompt of the School, answered twice with a number it does not list: the first School
// menu and the chamber write their lines again, every other prompt is asked again alone.
struct Reshow {
    const char* name;
    // Ends with the prompt under test waiting for its answer; empty for the first menu, which the
    // scene asks without any key.
    std::string keys_to_reach;
    std::string prompt;
    // A number above the last one listed. The test itself types 0 first, so both sides of the
    // range are tried.
    std::string too_high;
    // The rows written before the prompt the first time (only the last ones).
    std::vector<std::string> before;
    // The rows written again before the prompt after a wrong number.
    std::vector<std::string> again;
};

// The again rows hold the difference between the prompts: a blank row for the first menu, a blank
// row and the entrance line for the chamber, and nothing for the others.
TEST(School, AWrongNumberAtEachPromptShowsItAgainByItsOwnRule) {
    const std::vector<Reshow> cases = {
        {"first menu",
         "",
         first_menu,
         "9",
         {"The School is a special place on Ostavel.", ""},
         {""}},
        {"chamber",
         "1\r",
         ready_to_learn,
         "3",
         {first_menu + "1", "", "You enter the learning chamber."},
         {"", "You enter the learning chamber."}},
        {"subject prompt", "1\r1\r", learn_prompt, "6", {"5. Ice Shield Chemistry"}, {}},
        {"study offer",
         "1\r1\r2\r",
         study_offer,
         "3",
         {"Some scholars stay behind to study, while others leave."},
         {}},
        {"teach readiness", "2\r", ready_to_teach, "3", {first_menu + "2"}, {}},
        {"teach prompt", "2\r1\r", teach_prompt, "4", {"3. Vocabulary"}, {}},
        {"elder's offer",
         "2\r1\r2\r",
         elders_offer,
         "3",
         {"'If you wish, I can finish the lesson for you.'"},
         {}},
        {"later menu",
         "1\r1\r4\r",
         later_menu,
         "5",
         {"You see several other Lattice Trees scattered across the sea."},
         {}},
        {"later menu after teaching",
         "2\r1\r3\r",
         later_menu,
         "5",
         {"The scholars leave, and you leave after them."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the chamber this gives 1, 0 and 3, each followed by Enter: one key to get there and
        // two wrong answers.
        Transcript t{c.keys_to_reach + "0\r" + c.too_high + "\r"};
        EXPECT_EQ(play_school(t), 1) << "the keys run out at the prompt";
        // Builds the end of the screen in the order it was written. For the chamber that is 3 rows
        // before, the prompt with 0, 2 rows again, the prompt with 3, 2 rows again and the open
        // prompt, 10 rows in all.
        auto expected = c.before;
        expected.push_back(c.prompt + "0");
        expected.insert(expected.end(), c.again.begin(), c.again.end());
        expected.push_back(c.prompt + c.too_high);
        expected.insert(expected.end(), c.again.begin(), c.again.end());
        // The last prompt carries no answer, because the keys are used up when it is shown.
        expected.push_back(c.prompt);
        // Comparing just the tail leaves out the rows on the way to the prompt, which other tests
        // check.
        EXPECT_EQ(last(t.screen(), expected.size()), expected);
    }
}

// Esc needs no Enter after it: this single key completes an answer, leaves nothing echoed after
// the prompt and brings the menu back with its blank row.
TEST(School, EscAtTheFirstMenuIsAWrongNumberLikeAnyOther) {
    Transcript t{"\x1b"};
    EXPECT_EQ(play_school(t), 1);
    EXPECT_EQ(last(t.screen(), 4), (std::vector<std::string>{"", first_menu, "", first_menu}));
}

// Where each answer leads: the first form of the menu on arrival and after declining, the later
// form after every lecture, lesson and library visit.
struct Route {
    const char* name;
    std::string keys;
    // The rows that must close the screen. A list may reach back over the answered prompt to show
    // that nothing is written between that answer and the next prompt.
    std::vector<std::string> last;
};

// Declining is checked from both menu forms because it leads to the first form either way. In the
// third case the keys 1, 1, 3 hear a lecture, then 2, 2 choose teaching at the later menu and
// decline it.
TEST(School, TheTwoMenuFormsFollowTheirRoutes) {
    const std::vector<Route> cases = {
        {"declining to learn goes back to the first menu",
         "1\r2\r",
         {"", "You enter the learning chamber.", ready_to_learn + "2", "", first_menu}},
        {"declining to teach goes back to the first menu",
         "2\r2\r",
         {first_menu + "2", ready_to_teach + "2", "", first_menu}},
        {"declining to teach from the later menu still goes to the first menu",
         "1\r1\r3\r2\r2\r",
         {later_menu + "2", ready_to_teach + "2", "", first_menu}},
        {"learning from the later menu skips the chamber", "1\r1\r5\r1\r",
         joined({{"The scholars finish and leave, and you follow them out.", later_menu + "1"},
                 subject_list,
                 {learn_prompt}})},
        {"teaching from the later menu asks the readiness question at once",
         "1\r1\r1\r2\r",
         {"You read a little more from the school's books, and then you leave.", later_menu + "2",
          ready_to_teach}},
        {"the teaching readiness question has no blank line before it",
         "2\r",
         {"The School is a special place on Ostavel.", "", first_menu + "2", ready_to_teach}},
        {"after the Elder takes over, the later menu",
         "2\r1\r2\r1\r",
         {elders_offer + "1", "", "'Okay, Elder. You may teach.'", "You pack your stuff and leave.",
          later_menu}},
        {"after a library visit, the later menu at once",
         "3\r2\r",
         {"You see scholars learning and studying, and teachers and Elders educating.",
          "Will you go to study? 1.Yes/2.No  2", later_menu}},
        {"leaving from the later menu returns", "1\r1\r1\r4\r", {later_menu + "4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t{c.keys};
        const auto ended = play_school(t);
        // The keys themselves tell which ending to expect, since a final 4 here means Leave. A
        // route that ended with lecture 4, such as 1, 1, 4, would be mistaken for leaving and
        // needs another way to tell.
        if (c.keys.ends_with("4\r"))
            EXPECT_EQ(ended, std::nullopt);
        else
            EXPECT_EQ(ended, 1);
        EXPECT_EQ(last(t.screen(), c.last.size()), c.last);
    }
}

// Compares the whole screen rather than its end, so an extra or lost row anywhere between the
// arrival and the subject prompt fails.
TEST(School, TheChamberAndTheSubjectListOnTheWayToALecture) {
    Transcript t{"1\r1\r"};
    EXPECT_EQ(play_school(t), 1);
    EXPECT_EQ(t.screen(), joined({arrival,
                                  {"", first_menu + "1", "", "You enter the learning chamber.",
                                   ready_to_learn + "1"},
                                  subject_list,
                                  {learn_prompt}}));
}

TEST(School, StudyingTheWeavePausesAndSetsTheBonusToThree) {
    // In order: learn, ready, the Weave rituals, study, leave.
    Transcript t{"1\r1\r2\r1\r4\r"};
    EXPECT_EQ(play_school(t), std::nullopt);
    EXPECT_EQ(t.game.weave_study_bonus, 3);
    // The screen holds no pauses, so the four rows stand together here; the place of the pause is
    // checked in the journal below.
    EXPECT_EQ(rows_between(t, study_offer + "1", later_menu),
              (std::vector<std::string>{"", "You study the Weave.",
                                        "Your knowledge of the tradition increases.",
                                        "You understand the ways of the rituals better."}));
    const auto journal = t.journal_from("You study the Weave.");
    // Stops the test before the indexing below could read past the end of a short journal.
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[1], "[pause 2000 ms]");
    EXPECT_EQ(journal[2], "Your knowledge of the tradition increases.");
    // The scene returns by itself, so this list has no entry for the end of input and the one
    // pause is its whole content.
    EXPECT_EQ(t.sounds(), (std::vector<std::string>{"[pause 2000 ms]"}))
        << "nothing else in the School waits";
}

TEST(School, TheWeaveStudyBonusIsThreeAtMostAndDecliningKeepsIt) {
    struct Case {
        const char* name;
        // A starting value of 3 stands for a study on an earlier visit, without having to play
        // that visit.
        std::int16_t bonus_before;
        std::string keys;
        std::int16_t bonus_after;
    };
    // The first case studies twice in one visit: 1, 1, 2, 1 and then 1, 2, 1, shorter by one key
    // because the later menu skips the chamber. The bonus stays 3 and does not become 6.
    const std::vector<Case> cases = {
        {"studied twice", 0, "1\r1\r2\r1\r1\r2\r1\r4\r", 3},
        {"studied on two visits", 3, "1\r1\r2\r1\r4\r", 3},
        {"declined, never studied", 0, "1\r1\r2\r2\r4\r", 0},
        {"declined after an earlier study", 3, "1\r1\r2\r2\r4\r", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t{c.keys};
        // Must come before the scene runs, which reads and changes the bonus in this same game.
        t.game.weave_study_bonus = c.bonus_before;
        EXPECT_EQ(play_school(t), std::nullopt);
        EXPECT_EQ(t.game.weave_study_bonus, c.bonus_after);
    }
}

// The last three rows are adjacent, so no study line stands between the refusal and the menu, and
// the empty sounds show that the pause belongs to studying.
TEST(School, DecliningTheStudyGoesStraightToTheLaterMenu) {
    Transcript t{"1\r1\r2\r2\r4\r"};
    EXPECT_EQ(play_school(t), std::nullopt);
    EXPECT_EQ(last(t.screen(), 3),
              (std::vector<std::string>{"Some scholars stay behind to study, while others leave.",
                                        study_offer + "2", later_menu + "4"}));
    EXPECT_TRUE(t.sounds().empty());
}

// The praise has a space of its own on both sides of the name. An empty name therefore leaves two
// spaces before the comma, and a name with two spaces at each end gets three on both sides.
TEST(School, TheElderOfLessonOneSpeaksTheNameExactlyAsTyped) {
    struct Case {
        std::string name;
        std::string praise;
        std::string thanks;
    };
    const std::vector<Case> cases = {
        {"Tam Ro", "'Very well said, Tam Ro , very good indeed.'", "'Thank you, Tam Ro.'"},
        {"", "'Very well said,  , very good indeed.'", "'Thank you, .'"},
        {"  Ann  ", "'Very well said,   Ann   , very good indeed.'", "'Thank you,   Ann  .'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        Transcript t{"2\r1\r1\r"};
        // Sets the name directly, since the scene is played here without the title that asks for
        // it.
        t.game.player_name = c.name.c_str();
        EXPECT_EQ(play_school(t), 1);
        const auto lesson = rows_between(t, teach_prompt + "1", later_menu);
        // Guards the step back of 8 from the end below, which would leave the vector if the lesson
        // were shorter.
        ASSERT_GE(lesson.size(), 8u);
        const std::vector<std::string> ending(lesson.end() - 8, lesson.end());
        EXPECT_EQ(ending,
                  (std::vector<std::string>{
                      "",
                      "An Elder standing at the doorway comes in.",
                      c.praise,
                      "'It reminds me of the saying, 'Question Explore Discover Remember'.'",
                      "'A very good lesson. It is time for the Weaving lesson, however.'",
                      c.thanks,
                      "",
                      "All the scholars leave. You return to the main hall.",
                  }));
        // The screen shows finished rows; finding the whole sentence as one journal entry also
        // shows that the name did not split it.
        const auto journal = t.journal();
        EXPECT_NE(std::find(journal.begin(), journal.end(), c.thanks), journal.end())
            << "the name is written inside one line";
    }
}

// The keys stop at the Elder's offer, so the greeting is still among the last five rows.
TEST(School, TheElderOfLessonTwoGreetsThePlayerByName) {
    Transcript t{"2\r1\r2\r"};
    t.game.player_name = "Tam Ro";
    EXPECT_EQ(play_school(t), 1);
    EXPECT_EQ(last(t.screen(), 5), (std::vector<std::string>{
                                       "",
                                       "An Elder comes in.",
                                       "'Greetings, Tam Ro.'",
                                       "'If you wish, I can finish the lesson for you.'",
                                       elders_offer,
                                   }));
}

// The shape of a script: each entry is a line to match exactly, or one of these placeholders for
// a line of the game's own narration or speech.
const std::string narration = "<narration>";
// Matches by its position in the shape, so the wording of a speech can change while its place and
// its quotes cannot.
const std::string spoken = "<spoken>";

// Compares rows and shape one to one, then looks for the names in the text as a whole. Call it
// with the prompts at both ends cut off, as rows_between does.
void expect_script(const std::vector<std::string>& shown, const std::vector<std::string>& shape,
                   const std::vector<std::string>& names) {
    // Ends this function when the counts differ, because the loop indexes both lists together; the
    // calling test goes on with its next script.
    ASSERT_EQ(shown.size(), shape.size()) << "line count";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& line = shown[i];
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
        EXPECT_LE(line.size(), 79u) << "an 80-column line would wrap";
        if (shape[i] == narration) {
            EXPECT_FALSE(line.empty());
            // A quote at either end marks speech, so narration may have one inside the line but
            // not at its edges.
            EXPECT_NE(line.front(), '\'');
            EXPECT_NE(line.back(), '\'');
        } else if (shape[i] == spoken) {
            // Two quotes and at least one character between them; it also makes sure that front
            // and back exist.
            ASSERT_GE(line.size(), 3u);
            EXPECT_EQ(line.front(), '\'');
            EXPECT_EQ(line.back(), '\'');
        } else {
            EXPECT_EQ(line, shape[i]);
        }
    }
    // The rows are joined with line ends, so a name matches anywhere in the script but not when it
    // is broken over two rows.
    std::string all;
    for (const auto& line : shown)
        all += line + "\n";
    for (const auto& name : names)
        EXPECT_NE(all.find(name), std::string::npos) << "names " << name;
}

// Stands for a run of lines of one kind: repeated(spoken, 7) asks for seven spoken lines in a row.
std::vector<std::string> repeated(const std::string& line, int count) {
    return std::vector<std::string>(static_cast<std::size_t>(count), line);
}

// Shared by the three lessons; the blank rows at both ends are part of it, so a lesson's shape
// continues directly with the first speech.
const std::vector<std::string> lesson_opening = {
    "",
    "Several scholars sit in front of you.",
    "They wait to hear your words of wisdom.",
    "",
};

struct Script {
    const char* name;
    std::string keys;
    // The answered prompt, matched as a complete row; the script begins on the row after it.
    std::string start_row;
    std::string end_prefix;
    std::vector<std::string> shape;
    // Pieces of text that must appear somewhere in the rows, since the placeholders do not check
    // words. A word stem such as "trimm" accepts more than one form of the word.
    std::vector<std::string> names;
};

TEST(School, EachLectureAndLessonKeepsItsLinesInOrder) {
    // Each shape lists every row, blank ones included. Lecture 2 has 3 + 7 + 1 + 5 + 2 = 18 rows
    // up to the study offer, and lesson 1 has 4 + 11 + 8 = 23. Lesson 2 takes two scripts because
    // the Elder's offer divides it, and its greeting reads "'Greetings, .'" because no name is
    // set.
    const std::vector<Script> cases = {
        {"lecture 1, the Ages",
         "1\r1\r1\r",
         learn_prompt + "1",
         later_menu,
         joined({{"", "A teacher enters."}, repeated(narration, 4)}),
         {"Serrath, Ombrelith, Kharvost, Lysendral, Thessamoor", "and some others."}},
        {"lecture 2, the Weave rituals",
         "1\r1\r2\r",
         learn_prompt + "2",
         study_offer,
         joined({{"", "An Elder enters.", narration},
                 repeated(spoken, 7),
                 {""},
                 repeated(spoken, 5),
                 repeated(narration, 2)}),
         {"Lattice plant", "Roots", "Puffer Spores", "balance"}},
        {"lecture 3, Ostaveli Vocabulary",
         "1\r1\r3\r",
         learn_prompt + "3",
         later_menu,
         joined({{"", "A teacher enters."},
                 repeated(narration, 2),
                 {"'Dynamic Forces Spur Change'", "'Energy Powers Future Motion'",
                  "'Balanced Systems Stimulate Civilizations'",
                  "'Nature Encourages Mutual Dependence'"},
                 repeated(narration, 2)}),
         {"Tovel Anwick"}},
        {"lecture 4, Ostavel Geography",
         "1\r1\r4\r",
         learn_prompt + "4",
         later_menu,
         joined({{"", "The teacher does not enter."}, repeated(narration, 5)}),
         {"Link In Point"}},
        {"lecture 5, Ice Shield Chemistry",
         "1\r1\r5\r",
         learn_prompt + "5",
         later_menu,
         joined({{"", "The teacher does not enter."}, repeated(narration, 8)}),
         {"Ice Shields", "Kharvost", "harmonic", "geothermal"}},
        {"lesson 1, the Ages",
         "2\r1\r1\r",
         teach_prompt + "1",
         later_menu,
         joined({lesson_opening,
                 repeated(spoken, 11),
                 {"", "An Elder standing at the doorway comes in.", spoken,
                  "'It reminds me of the saying, 'Question Explore Discover Remember'.'",
                  "'A very good lesson. It is time for the Weaving lesson, however.'", spoken, "",
                  "All the scholars leave. You return to the main hall."}}),
         {"Idrun Maelvastre", "Serrathi", "Tovel Anwick", "Ombrelith", "Kharvost", "Lysendral",
          "Thessamoor"}},
        {"lesson 2, Ostavel Tradition, up to the Elder's offer",
         "2\r1\r2\r",
         teach_prompt + "2",
         elders_offer,
         joined({lesson_opening,
                 {"'Ostavel is our home Age.'"},
                 repeated(spoken, 5),
                 {"", "An Elder comes in.", "'Greetings, .'",
                  "'If you wish, I can finish the lesson for you.'"}}),
         {"Lattice Trees", "puffer spores"}},
        {"lesson 2, the player finishes",
         "2\r1\r2\r2\r",
         elders_offer + "2",
         later_menu,
         joined({{"", "'That's okay, I'll finish'", "", "The Elder nods and then leaves.", "",
                  "'Where was I? Oh, yes...'"},
                 repeated(spoken, 11),
                 {"", "You leave the scholars to study."}}),
         {"trimm", "wov", "pipe", "nets"}},
        {"lesson 3, Vocabulary",
         "2\r1\r3\r",
         teach_prompt + "3",
         later_menu,
         joined({lesson_opening,
                 {"'Listen to these poems.'", spoken, spoken, "", "'Energy Powers Future Motion'",
                  "'Nature Encourages Mutual Dependence'", "'Dynamic Forces Spur Change'",
                  "'Balanced Systems Stimulate Civilizations'", "",
                  "'These four poems are the basis of all Ages, including Ostavel.'"},
                 repeated(spoken, 3),
                 {narration}}),
         {"Tovel Anwick", "Idrun Maelvastre"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t{c.keys};
        // The keys end with the choice that starts the script, so they run out at the prompt that
        // closes it.
        EXPECT_EQ(play_school(t), 1);
        expect_script(rows_between(t, c.start_row, c.end_prefix), c.shape, c.names);
    }
}

TEST(School, LecturesAndLessonsNeverWait) {
    // One visit through the five lectures, then lesson 1, lesson 2 with both answers to the Elder,
    // lesson 3 and Leave. The Weave study is declined, as it is the one that pauses.
    Transcript t{"1\r1\r1\r1\r2\r2\r1\r3\r1\r4\r1\r5\r"
                 "2\r1\r1\r2\r1\r2\r1\r2\r1\r2\r2\r2\r1\r3\r4\r"};
    EXPECT_EQ(play_school(t), std::nullopt);
    EXPECT_TRUE(t.sounds().empty());
    for (const auto& row : t.screen())
        EXPECT_LE(row.size(), 79u) << row;
}

} // namespace
} // namespace ostavel::testing
