/*
 * Plays the living area scene from scripted keys and compares the recorded journal with the
 * expected entries. Each test builds a Transcript from its keys, runs the scene on that
 * transcript's game and reads the journal from a chosen entry on. A result of std::nullopt means
 * the scene returned to the plaza, while 1 means the keys ran out at a prompt; in the second case
 * the closing entries stay in the expected text. Keys are consumed strictly in order, so a test
 * that goes further into the house starts with to_the_machine, and solve carries on from the
 * machine menu to the friend's question.
 */
#include "game/living_area.h"
#include "testing/case_names.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ostavel::testing {
namespace {

// A journal entry holds this prompt and its answer in one piece, while the screen breaks the row
// after the first of the two closing spaces. Expected screens therefore cannot be built from this
// constant plus an answer.
const std::string living_menu =
    "Where do you go? 1.To your friend's house/2.To the festival/3.To the main Plaza  ";
// The position in this menu is the key to type: 1 adds, 2 subtracts, 3 multiplies, 4 divides and 5
// asks for the house number.
const std::string machine_menu =
    "Which do you press? 1.Merge/2.Constraint/3.Growth/4.Sacrifice/5.Blank  ";
const std::string first_number = "What number do you press? 1-10  ";
// Kept apart from first_number because the wording tells which of the two numbers is being asked
// again after a refused answer.
const std::string second_number = "What other number do you press? 1-10  ";
const std::string talk_question =
    "1.It is fascinating/2.It is kind of interesting/3.It needs work  ";
const std::string name_prompt = "What was their name again...?  ";
// What the journal shows when the keys run out at a prompt: the speaker is silenced and the
// program ends with a notice.
const std::string speaker_off = "[quiet]";
// Follows speaker_off as the very last entry when the keys run out. A run that returns to the
// plaza has neither, and its journal ends with the answered living menu.
const std::string input_ended = "[notice: ostavel: the input ended before the game did]";

// The name, then the house, looking around and trying the machine: the machine menu is next.
const std::string to_the_machine = "Ana\r1\r1\r1\r";
// 16 at the blank button: the friend's question is next.
const std::string solve = "5\r16\r";

// Gives std::nullopt when the scene returns and 1 when the keys run out. The journal stays in t,
// so the caller can read it after the run.
std::optional<int> visit(Transcript& t) {
    return t.run([&] { game::living_area_scene(t.game); });
}

// Compares whole entries, so a prompt is counted only together with the exact answer echoed after
// it. std::count gives a signed number; the cast lets it be compared with 2u without mixing signs.
std::size_t count_entries(const std::vector<std::string>& entries, const std::string& entry) {
    return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
}

TEST(LivingArea, ArrivalAsksTheNameAndThePlazaEndsTheScene) {
    // The 7 is not on the menu and brings back the prompt alone, without the arrival lines. The 3
    // then leaves for the plaza.
    Transcript t{"Ana\r7\r3\r"};
    EXPECT_EQ(visit(t), std::nullopt) << "answer 3 returns to the plaza";
    // The menu prompt is 82 columns wide, so the answer wraps onto the next row.
    EXPECT_EQ(t.screen(), lines(R"(
You walk into the living area on the Lattice Tree.
Houses crowd the branches, borne up by the tree's great floating spores.
You remember that a good friend of yours lives somewhere near here.
What was their name again...?  Ana
Oh, yes, Ana.
You see a small festival in another, smaller plaza not too far away.
Where do you go? 1.To your friend's house/2.To the festival/3.To the main Plaza 
 7
Where do you go? 1.To your friend's house/2.To the festival/3.To the main Plaza 
 3
)"));
    // The name is stored in the game state and outlives the scene, which has already returned
    // here.
    EXPECT_EQ(t.game.friend_name.view(), "Ana");
    EXPECT_TRUE(t.sounds().empty());
}

TEST(LivingArea, HouseWaitsTwiceAndShowsTheCluesAndTheMachine) {
    // The 9 and the 0 are not listed at the two yes-or-no questions, and each brings back only its
    // question. The clear numbers on the paper, 3, 5 and 8, add up to 16, the house number that
    // the blank button takes.
    Transcript t{"Ana\r1\r9\r1\r0\r1\r"};
    EXPECT_EQ(visit(t), 1) << "the keys run out at the machine";
    EXPECT_EQ(
        t.journal_from(living_menu + "1"),
        lines(R"(Where do you go? 1.To your friend's house/2.To the festival/3.To the main Plaza  1

You decide to go to Ana's house.
[pause 2000 ms]
You arrive at the house, number 16.
You walk in. No one appears to be home.
Should you look around? 1.Yes/2.No  9
Should you look around? 1.Yes/2.No  1

You decide to look around for a minute.
There are everyday items placed around the house neatly.
You see a paper on the table.
You try to make it out...
[pause 2000 ms]
Ah, you see numbers.
You see the numbers 1 to 10.
Most are blurred, 3, 5, and 8 are not.
Below the numbers you see two words: 'calculate together'.

Next to the piece of paper is a small machine.
There are pictures of numbers, each on a button.
Should you try and figure this out? 1.Yes/2.No  0
Should you try and figure this out? 1.Yes/2.No  1

You decide to figure this out.
Besides numbers, you see five other symbols.
They are words: merge, constraint, growth, and sacrifice. One is blank
Which do you press? 1.Merge/2.Constraint/3.Growth/4.Sacrifice/5.Blank  
[quiet]
[notice: ostavel: the input ended before the game did]
)"));
}

// One press of a calculating button. The fields are text because they are typed as keys and
// compared with the shown lines as they stand.
struct Operation {
    std::string button;
    std::string first;
    std::string second;
    std::string pressed;
    // The result as printed, with a minus sign where the second number of a subtraction is larger,
    // and without a fraction after a division.
    std::string output;
};

// Picked up by GoogleTest through the argument's namespace, so a failure names the button and the
// numbers rather than raw bytes.
void PrintTo(const Operation& op, std::ostream* out) {
    *out << op.pressed << " " << op.first << " " << op.second;
}

class MachineOperation : public ::testing::TestWithParam<Operation> {};

TEST_P(MachineOperation, ShowsTheButtonAsksTwoNumbersAndReadsTheOutput) {
    const auto& op = GetParam();
    // The keys end after the second number, so the machine menu that follows the output is left
    // unanswered and the run stops there.
    Transcript t{to_the_machine + op.button + "\r" + op.first + "\r" + op.second + "\r"};
    EXPECT_EQ(visit(t), 1);
    EXPECT_EQ(t.journal_from(machine_menu + op.button), (std::vector<std::string>{
                                                            machine_menu + op.button,
                                                            "",
                                                            op.pressed,
                                                            first_number + op.first,
                                                            second_number + op.second,
                                                            "You read on the Output: " + op.output,
                                                            machine_menu,
                                                            speaker_off,
                                                            input_ended,
                                                        }));
}

// Pairs typed in both orders fix which number comes first: 3 and 5 under constraint give -2, 5 and
// 3 give 2. Division drops the remainder, so 7 by 2 gives 3 and 1 by 10 gives 0. The largest
// product, 10 by 10, is 100, and the lowest difference, 1 less 10, is -9.
INSTANTIATE_TEST_SUITE_P(LivingArea, MachineOperation,
                         ::testing::Values(Operation{"1", "3", "5", "You press merge.", "8"},
                                           Operation{"1", "10", "10", "You press merge.", "20"},
                                           Operation{"3", "10", "10", "You press growth.", "100"},
                                           Operation{"3", "1", "1", "You press growth.", "1"},
                                           Operation{"2", "3", "5", "You press constraint.", "-2"},
                                           Operation{"2", "5", "3", "You press constraint.", "2"},
                                           Operation{"2", "1", "10", "You press constraint.", "-9"},
                                           Operation{"4", "7", "2", "You press sacrifice.", "3"},
                                           Operation{"4", "1", "10", "You press sacrifice.", "0"},
                                           Operation{"4", "10", "1", "You press sacrifice.", "10"}),
                         [](const auto& info) {
                             const auto& op = info.param;
                             // "You press merge." and 3 and 5 are "merge_3_and_5".
                             const auto button = op.pressed.substr(op.pressed.rfind(' ') + 1);
                             // GoogleTest needs a different name for each case of a suite. The
                             // button word separates merge and growth of 10 and 10, and the order
                             // of the numbers separates the two constraint cases of 3 and 5.
                             return case_name(button + " " + op.first + " and " + op.second);
                         });

TEST(LivingArea, MachineKeepsNothingBetweenPressesAndIgnoresOtherButtons) {
    // The unlisted 6 and 0 only repeat the menu. Then 3 + 5 gives 8 and 2 times 4 gives 8 again; a
    // sum or number left over from the first press would change the second output.
    Transcript t{to_the_machine + "6\r0\r1\r3\r5\r3\r2\r4\r"};
    EXPECT_EQ(visit(t), 1);
    EXPECT_EQ(
        t.journal_from("They are words: merge, constraint, growth, and sacrifice. One is blank"),
        (std::vector<std::string>{
            "They are words: merge, constraint, growth, and sacrifice. One is blank",
            machine_menu + "6",
            machine_menu + "0",
            machine_menu + "1",
            "",
            "You press merge.",
            first_number + "3",
            second_number + "5",
            "You read on the Output: 8",
            machine_menu + "3",
            "",
            "You press growth.",
            first_number + "2",
            second_number + "4",
            "You read on the Output: 8",
            machine_menu,
            speaker_off,
            input_ended,
        }));
}

struct OperandCase {
    // Used directly as the GoogleTest case name, so it may hold only letters, digits and
    // underscores.
    std::string name;
    // Typed after merge has been pressed. It must end with an accepted pair, as the run is
    // expected to come back to the machine menu.
    std::string keys;
    // The entries from the first number prompt to the output line, each prompt with the answer
    // echoed after it.
    std::vector<std::string> asked;
};

void PrintTo(const OperandCase& rule, std::ostream* out) {
    *out << rule.name;
}

// A first number outside 1 to 10 is refused only after the second has been asked as well, and then
// both are asked again. A second number out of range is asked again by itself, and the first is
// kept.
class OperandRule : public ::testing::TestWithParam<OperandCase> {};

// Merge is pressed, then the numbers of the case are typed; the output line ends the asking.
TEST_P(OperandRule, AsksAgainWithoutAMessage) {
    const auto& rule = GetParam();
    Transcript t{to_the_machine + "1\r" + rule.keys};
    EXPECT_EQ(visit(t), 1);
    auto expected = std::vector<std::string>{"You press merge."};
    expected.insert(expected.end(), rule.asked.begin(), rule.asked.end());
    // After the output the machine menu waits for a key that never comes, so the two end-of-input
    // entries close the journal.
    expected.insert(expected.end(), {machine_menu, speaker_off, input_ended});
    EXPECT_EQ(t.journal_from("You press merge."), expected);
}

// With 0, 4, 3, 5 the 4 is thrown away along with the 0, and 3 + 5 gives 8. With 5, 11, 3 the 5
// stays and the result is again 8. Esc needs no return and leaves its prompt bare. The string
// after the two Esc characters is split because \x takes as many hex digits as follow, and the 1
// would otherwise become part of the escape.
INSTANTIATE_TEST_SUITE_P(
    LivingArea, OperandRule,
    ::testing::Values(OperandCase{"FirstZeroAsksBoth",
                                  "0\r4\r3\r5\r",
                                  {first_number + "0", second_number + "4", first_number + "3",
                                   second_number + "5", "You read on the Output: 8"}},
                      OperandCase{"FirstElevenAsksBothEvenWhenTheSecondIsBad",
                                  "11\r11\r2\r2\r",
                                  {first_number + "11", second_number + "11", first_number + "2",
                                   second_number + "2", "You read on the Output: 4"}},
                      OperandCase{"EscIsZero",
                                  "\x1b\x1b"
                                  "1\r1\r",
                                  {first_number, second_number, first_number + "1",
                                   second_number + "1", "You read on the Output: 2"}},
                      OperandCase{"SecondElevenAsksOnlyTheSecond",
                                  "5\r11\r3\r",
                                  {first_number + "5", second_number + "11", second_number + "3",
                                   "You read on the Output: 8"}},
                      OperandCase{"SecondAskedUntilInRange",
                                  "10\r0\r-3\r10\r",
                                  {first_number + "10", second_number + "0", second_number + "-3",
                                   second_number + "10", "You read on the Output: 20"}}),
    [](const auto& info) { return info.param.name; });

TEST(LivingArea, BlankButtonRejectsFifteenAndTakesTheHouseNumber) {
    // 15 is refused and the machine menu comes back, so solve has to press the blank button again
    // before typing 16. The accepted number does not return to the menu: the friend enters and
    // asks the question.
    Transcript t{to_the_machine + "5\r15\r" + solve};
    EXPECT_EQ(visit(t), 1) << "the keys run out at the friend's question";
    // This entry occurs twice in the journal, and reading starts at the first one, so the refused
    // try is compared too.
    EXPECT_EQ(t.journal_from(machine_menu + "5"),
              lines(R"(Which do you press? 1.Merge/2.Constraint/3.Growth/4.Sacrifice/5.Blank  5

You press the blank button.
A wireframe projects out. There is space to type in a number.
The Output says to press the Number of this House: 15
It rejects the number.
Which do you press? 1.Merge/2.Constraint/3.Growth/4.Sacrifice/5.Blank  5

You press the blank button.
A wireframe projects out. There is space to type in a number.
The Output says to press the Number of this House: 16

The number of the house is 16.
A piece of paper comes out of a slot.
It reads: 'Machines Sustain Future Society'.

Ana enters.
'How do you like the device?'
1.It is fascinating/2.It is kind of interesting/3.It needs work  
[quiet]
[notice: ostavel: the input ended before the game did]
)"));
}

struct Talk {
    std::string answer;
    // What follows the answer, up to but not including the lines for leaving the house, which are
    // the same for the three answers and are added by the test.
    std::vector<std::string> spoken;
};

void PrintTo(const Talk& talk, std::ostream* out) {
    *out << "answer " << talk.answer;
}

class FriendsTalk : public ::testing::TestWithParam<Talk> {};

TEST_P(FriendsTalk, EndsWithLeavingTheHouseAndTheLivingMenu) {
    const auto& talk = GetParam();
    // The 4 is not an answer to the question and must bring back the question alone. The closing 3
    // is typed at the living menu and returns to the plaza.
    Transcript t{to_the_machine + solve + "4\r" + talk.answer + "\r3\r"};
    EXPECT_EQ(visit(t), std::nullopt);
    auto expected = std::vector<std::string>{talk_question + "4", talk_question + talk.answer};
    expected.insert(expected.end(), talk.spoken.begin(), talk.spoken.end());
    expected.insert(expected.end(), {"", "You leave the house.", living_menu + "3"});
    EXPECT_EQ(t.journal_from(talk_question + "4"), expected);
}

// The answer is a single digit, which makes "answer_1" a valid case name without going through
// case_name.
INSTANTIATE_TEST_SUITE_P(
    LivingArea, FriendsTalk,
    ::testing::Values(Talk{"1",
                           {"", "'It is fascinating.'", "'It will be good for future scholars.'",
                            "", "'I agree.'", "'Now, if you would, I must prepare the next meal.'",
                            "You nod, and then leave."}},
                      Talk{"2",
                           {"", "'It is kind of interesting.'", "'Is this the final product?'", "",
                            "'No, I was going to work on it now.'", "",
                            "'Then I won't keep you.'"}},
                      Talk{"3",
                           {"", "'It needs work.'", "", "'Okay, I'll work on it now.'", "",
                            "'Then I won't disturb you.'"}}),
    [](const auto& info) { return "answer_" + info.param.answer; });

TEST(LivingArea, NotLookingAroundLeavesWithoutTheClues) {
    // The 2 declines to look around, so neither the paper nor the machine is shown and the living
    // menu follows at once.
    Transcript t{"Ana\r1\r2\r3\r"};
    EXPECT_EQ(visit(t), std::nullopt);
    EXPECT_EQ(t.journal_from("Should you look around? 1.Yes/2.No  2"),
              (std::vector<std::string>{"Should you look around? 1.Yes/2.No  2", "",
                                        "You leave the house.", living_menu + "3"}));
    // Looking around would add a second pause, the one before the numbers on the paper are made
    // out.
    EXPECT_EQ(t.sounds(), std::vector<std::string>{"[pause 2000 ms]"})
        << "only the walk to the house waits";
}

TEST(LivingArea, NotTryingTheMachineGivesUp) {
    Transcript t{"Ana\r1\r1\r2\r3\r"};
    EXPECT_EQ(visit(t), std::nullopt);
    // This way out has two leaving lines of its own and not the "You leave the house." of the
    // other ways, so counting that entry does not find visits that end here.
    EXPECT_EQ(t.journal_from("Should you try and figure this out? 1.Yes/2.No  2"),
              (std::vector<std::string>{
                  "Should you try and figure this out? 1.Yes/2.No  2",
                  "",
                  "You decide to leave the house, there is nothing else to do.",
                  "You to leave the house.",
                  living_menu + "3",
              }));
}

TEST(LivingArea, EveryVisitRunsTheSameWayAndTheMachineSolvesAgain) {
    // The first visit goes from the name to answer 1 of the friend's question. The second starts
    // at the living menu with three 1s for the house, looking around and the machine, since no
    // name is asked; then come the solution, answer 3 and the plaza.
    Transcript t{to_the_machine + solve + "1\r" + "1\r1\r1\r" + solve + "3\r3\r"};
    EXPECT_EQ(visit(t), std::nullopt);
    const auto journal = t.journal();
    EXPECT_EQ(count_entries(journal, "You decide to go to Ana's house."), 2u);
    EXPECT_EQ(count_entries(journal, "It reads: 'Machines Sustain Future Society'."), 2u);
    EXPECT_EQ(count_entries(journal, "You leave the house."), 2u);
    EXPECT_EQ(count_entries(journal, name_prompt + "Ana"), 1u);
    // Two visits with two pauses each, the walk to the house and the reading of the paper, and no
    // other sound.
    EXPECT_EQ(t.sounds(), std::vector<std::string>(4, "[pause 2000 ms]"));
}

TEST(LivingArea, NameIsKeptInsideTheAreaAndAskedAgainOnANewArrival) {
    // House and back, festival and back, house again; then the plaza and a new arrival.
    Transcript t{"Ana\r1\r2\r2\r4\r1\r2\r3\r"
                 "Bo Lin\r1\r2\r3\r"};
    // Both calls work on the same game state, so the second arrival finds "Ana" already stored and
    // must still ask. One key string feeds both: the 3 before "Bo Lin" ends the first call.
    EXPECT_EQ(t.run([&] {
        game::living_area_scene(t.game);
        game::living_area_scene(t.game);
    }),
              std::nullopt);
    const auto journal = t.journal();
    EXPECT_EQ(count_entries(journal, name_prompt + "Ana"), 1u);
    EXPECT_EQ(count_entries(journal, "You decide to go to Ana's house."), 2u);
    // The name is taken up to the return, space included.
    EXPECT_EQ(count_entries(journal, name_prompt + "Bo Lin"), 1u);
    EXPECT_EQ(count_entries(journal, "Oh, yes, Bo Lin."), 1u);
    EXPECT_EQ(count_entries(journal, "You decide to go to Bo Lin's house."), 1u);
    // The second arrival replaces the stored name instead of keeping the first.
    EXPECT_EQ(t.game.friend_name.view(), "Bo Lin");
    // The festival is left only once, so this entry marks one place. From there the text runs
    // across both calls and shows that nothing comes between the plaza answer and the new arrival.
    EXPECT_EQ(t.journal_from("You leave the festival."),
              (std::vector<std::string>{
                  "You leave the festival.",
                  living_menu + "1",
                  "",
                  "You decide to go to Ana's house.",
                  "[pause 2000 ms]",
                  "You arrive at the house, number 16.",
                  "You walk in. No one appears to be home.",
                  "Should you look around? 1.Yes/2.No  2",
                  "",
                  "You leave the house.",
                  living_menu + "3",
                  "",
                  "You walk into the living area on the Lattice Tree.",
                  "Houses crowd the branches, borne up by the tree's great floating spores.",
                  "You remember that a good friend of yours lives somewhere near here.",
                  name_prompt + "Bo Lin",
                  "Oh, yes, Bo Lin.",
                  "You see a small festival in another, smaller plaza not too far away.",
                  living_menu + "1",
                  "",
                  "You decide to go to Bo Lin's house.",
                  "[pause 2000 ms]",
                  "You arrive at the house, number 16.",
                  "You walk in. No one appears to be home.",
                  "Should you look around? 1.Yes/2.No  2",
                  "",
                  "You leave the house.",
                  living_menu + "3",
              }));
}

TEST(LivingArea, FestivalReturnsStraightToTheMenuAndShowsItsArrivalEachTime) {
    Transcript t{"Ana\r2\r4\r2\r4\r3\r"};
    EXPECT_EQ(visit(t), std::nullopt);
    const auto journal = t.journal();
    EXPECT_EQ(count_entries(journal, "There is a large festival going on."), 2u);
    EXPECT_EQ(count_entries(journal, "You leave the festival."), 2u);
    EXPECT_EQ(count_entries(journal, name_prompt + "Ana"), 1u);
    // A list of one entry means that answering 3 shows nothing further before the scene returns.
    EXPECT_EQ(t.journal_from(living_menu + "3"), std::vector<std::string>{living_menu + "3"});
    // Reading starts at the first of the two leavings. The menu after that one is answered with 2
    // and the menu after the second with 3, which is why 2 is expected below.
    const auto after_leaving = t.journal_from("You leave the festival.");
    // Stops the test if the journal ends early, because index 1 would then lie outside the vector.
    ASSERT_GE(after_leaving.size(), 2u);
    EXPECT_EQ(after_leaving[1], living_menu + "2") << "no arrival lines, no name";
}

} // namespace
} // namespace ostavel::testing
