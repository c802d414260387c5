/*
 * Plays the festival scene from scripted keys and checks its text, its sounds and the way out of
 * it. A Transcript gets all the keystrokes up front, festival() runs the scene on it, and the test
 * then reads back the screen, the sounds alone, or the journal, where text and sounds stand in the
 * order they came. Each script ends with answer 4, so the scene returns by itself.
 */
#include "game/living_area.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostavel::testing {
namespace {

// The two spaces at the end belong to the prompt: the typed answer is echoed right after them, so
// the tests build a whole row as prompt plus answer.
const std::string festival_menu = "Do you 1.Get a mask/2.Eat some food/3.Play your pipe/4.Leave?  ";
// Differs from the first form by the word "now", so a row of one form can't be mistaken for a row
// of the other, and journal_from can start at an answer given to either.
const std::string festival_menu_again =
    "Do you now 1.Get a mask/2.Eat some food/3.Play your pipe/4.Leave?  ";
const std::string notes_prompt = "Notes 1-8 or stop (9)  ";

std::optional<int> festival(Transcript& t) {
    return t.run([] { game::festival_scene(); });
}

TEST(Festival, ArrivalMenuAndLeaving) {
    Transcript t{"0\r4\r"};
    EXPECT_EQ(festival(t), std::nullopt) << "answer 4 returns to the living area";
    EXPECT_EQ(t.screen(), lines(R"(
There is a large festival going on.
People fill the little plaza, celebrating wherever you look.
Some of them wear painted masks of bark and feathers.
Some are playing their pipes, each a little out of step.
Others crowd around the stalls, eating food hot from the ovens.
Everyone is laughing and having a wonderful time.
Do you 1.Get a mask/2.Eat some food/3.Play your pipe/4.Leave?  0
Do you 1.Get a mask/2.Eat some food/3.Play your pipe/4.Leave?  4

You leave the festival.
)"));
    EXPECT_TRUE(t.sounds().empty());
}

// Which form comes next depends on the last answer: 1, 2 and 1 each lead to the later form, 5
// given there falls back to the first form, -1 keeps the first form, and 4 leaves.
TEST(Festival, MaskAndFoodLeadToTheLaterFormAndAnOtherAnswerToTheFirst) {
    Transcript t{"1\r2\r1\r5\r-1\r4\r"};
    EXPECT_EQ(festival(t), std::nullopt);
    // The list is compared whole, so it also proves that the wrong answers 5 and -1 print nothing
    // before the next menu, not even the blank line that follows a listed answer.
    EXPECT_EQ(t.journal_from(festival_menu + "1"),
              (std::vector<std::string>{
                  festival_menu + "1",
                  "",
                  "You get a mask.",
                  "You tell a sacry legend to children using the mask.",
                  "They are amused.",
                  festival_menu_again + "2",
                  "",
                  "You go and get some food.",
                  "You eat it, and it tastes really good!",
                  festival_menu_again + "1",
                  "",
                  "You get a mask.",
                  "You tell a sacry legend to children using the mask.",
                  "They are amused.",
                  festival_menu_again + "5",
                  festival_menu + "-1",
                  festival_menu + "4",
                  "",
                  "You leave the festival.",
              }));
}

TEST(Festival, LeavingFromTheLaterForm) {
    Transcript t{"2\r4\r"};
    EXPECT_EQ(festival(t), std::nullopt);
    EXPECT_EQ(t.journal_from(festival_menu_again + "4"),
              (std::vector<std::string>{festival_menu_again + "4", "", "You leave the festival."}));
}

// Sounds and pauses are journal entries like the text, so their order is checked too: tone, 500
// ms, quiet, and only then the next prompt. 9 goes to the later form of the menu with no sound or
// blank line.
TEST(Festival, PipeSoundsEachNoteForHalfASecondThenAsksAgain) {
    Transcript t{"3\r3\r6\r9\r4\r"};
    EXPECT_EQ(festival(t), std::nullopt);
    EXPECT_EQ(t.journal_from(festival_menu + "3"), (std::vector<std::string>{
                                                       festival_menu + "3",
                                                       "",
                                                       "You get out your pipe and play.",
                                                       notes_prompt + "3",
                                                       "[tone 328 Hz]",
                                                       "[pause 500 ms]",
                                                       "[quiet]",
                                                       notes_prompt + "6",
                                                       "[tone 438 Hz]",
                                                       "[pause 500 ms]",
                                                       "[quiet]",
                                                       notes_prompt + "9",
                                                       festival_menu_again + "4",
                                                       "",
                                                       "You leave the festival.",
                                                   }));
}

TEST(Festival, EachNoteHasItsPitch) {
    const std::vector<std::pair<std::string, int>> notes = {
        {"1", 264}, {"2", 294}, {"3", 328}, {"4", 352},
        {"5", 392}, {"6", 438}, {"7", 494}, {"8", 528},
    };
    for (const auto& [answer, hertz] : notes) {
        // A fresh Transcript for each note keeps its sounds apart. For note 3 the keys are 3 (the
        // pipe), 3 (the note), 9 (stop) and 4 (leave), and one tone, pause and quiet must be all
        // that sounded.
        Transcript t{"3\r" + answer + "\r9\r4\r"};
        EXPECT_EQ(festival(t), std::nullopt);
        EXPECT_EQ(t.sounds(), (std::vector<std::string>{"[tone " + std::to_string(hertz) + " Hz]",
                                                        "[pause 500 ms]", "[quiet]"}))
            << "note " << answer;
    }
}

TEST(Festival, UnlistedNotesAreSilentAndAskAgainAtOnce) {
    // The string is in two pieces because a hexadecimal escape takes in every hex digit after it:
    // joined, the 9 would become part of the escape instead of the answer typed after Esc.
    Transcript t{"3\r0\r10\r-8\r\x1b"
                 "9\r4\r"};
    EXPECT_EQ(festival(t), std::nullopt);
    EXPECT_TRUE(t.sounds().empty());
    // Esc leaves its prompt row without an answer and the question is put again, while 0, 10 and
    // -8 stay on their rows as typed.
    EXPECT_EQ(t.journal_from(notes_prompt + "0"), (std::vector<std::string>{
                                                      notes_prompt + "0",
                                                      notes_prompt + "10",
                                                      notes_prompt + "-8",
                                                      notes_prompt,
                                                      notes_prompt + "9",
                                                      festival_menu_again + "4",
                                                      "",
                                                      "You leave the festival.",
                                                  }));
}

// The first 3 and 9 open the pipe and stop at once, just to reach the later form. Starting the
// journal at that form's answer 3 keeps the first round out of the comparison.
TEST(Festival, PipeCanBePlayedAgainFromTheLaterForm) {
    Transcript t{"3\r9\r3\r1\r9\r4\r"};
    EXPECT_EQ(festival(t), std::nullopt);
    EXPECT_EQ(t.journal_from(festival_menu_again + "3"), (std::vector<std::string>{
                                                             festival_menu_again + "3",
                                                             "",
                                                             "You get out your pipe and play.",
                                                             notes_prompt + "1",
                                                             "[tone 264 Hz]",
                                                             "[pause 500 ms]",
                                                             "[quiet]",
                                                             notes_prompt + "9",
                                                             festival_menu_again + "4",
                                                             "",
                                                             "You leave the festival.",
                                                         }));
}

} // namespace
} // namespace ostavel::testing
