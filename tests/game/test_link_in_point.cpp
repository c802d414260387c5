/*
 * Plays the link-in point scene from scripted keys and compares the text it shows, line by line. A
 * test hands a key string to visit, which runs the scene until the keys run out at a prompt and
 * returns the journal; the expected text is put together from the shared constants, with the typed
 * answer added to its prompt. Tests in which the scene ends by itself use a Transcript directly,
 * because the result then is std::nullopt for boarding the ship or 0 for the end of the game.
 * Parameterised suites repeat one check over the menus and over the lock's four steps.
 */
#include "game/link_in_point.h"
#include "testing/case_names.h"
#include "testing/menu_reshow.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace ostavel::testing {
namespace {

using game::LinkInPointStart;
// The two spaces at the end are part of what is shown. An answer is echoed on the prompt's own
// line, so an answered prompt is expected as the constant plus the typed digits, and a prompt
// still waiting is the bare constant.
const std::string place_prompt =
    "Where do you go? 1.Into the Chamber/2.Downstairs/3.On the Glide Ship  ";
const std::string chamber_prompt = "Do you go 1.Upstairs/2.Outside?  ";
const std::string downstairs_prompt = "Do you 1.Go back upstairs/2.Go to the book?  ";
const std::string lock_prompt = "Do you try and open the lock? 1.Yes/2.No  ";
const std::string examine_prompt = "Do you examine the book further? 1.Yes/2.No  ";

const Lines arrival = {"", "You arrive at a mystical place.",
                       "There are stairs going down, and a chamber inside."};
// The second line also appears when the player steps back from the book, so tests find their place
// in the journal by an answered prompt and not by this line.
const Lines podium = {
    "", "You are at the podium with the book.", "The cover of the book reads 'Aubrevale'.",
    "You recall the story of Tovel Anwick: this is the book that brought him home.",
    "A locking device is fastened around the book."};

// The four steps of the lock, each as it is shown: its blank line, its header and its prompt.
const std::array<Lines, 4> steps = {
    Lines{"", "You need to input four words alphabetically into this padlock machine.",
          "There is another clue underneath:", "The ancient sayings have truth from the start.",
          "Type in 0 to recall the words on the tapestries.", "(61 to go back) Select a word:  "},
    Lines{"", "The first word is Creativity.", "Type in 0 to recall the words on the tapestries.",
          "(61 to go back) Select the next word:  "},
    Lines{"", "Creativity Machine...", "Type in 0 to recall the words on the tapestries.",
          "(61 to go back) Select the third word:  "},
    Lines{"", "Creativity Machine Question...", "Type in 0 to recall the words on the tapestries.",
          "(61 to go back) Select the last word:  "},
};

// Copies examine_prompt while the file's constants are being initialised, which happens from top
// to bottom, so the prompt has to stay defined above it.
const Lines opened = {"",
                      "Hmm... Creativity Machine Question Survival.",
                      "Ah, another ancient quote reminding us to remember our",
                      "traditions and simple ways.",
                      "Creative Machines Question Survival...",
                      "The locking mechanism opens.",
                      "You can now access the book.",
                      examine_prompt};

// The raw string opens with a line break, which gives the blank first entry: 60 words make 61
// entries. A word is chosen by its number here, so moving an entry changes what the typed keys
// mean.
const Lines word_list = lines(R"(
1.balance
2.believe
3.change
4.chaos
5.civilization
6.constraint
7.contradict
8.control
9.convey
10.creativity
11.cycle
12.dependence
13.discover
14.dynamic
15.elevate
16.encourage
17.energy
18.entropy
19.ethereal
20.exist
21.explore
22.flow
23.force
24.form
25.future
26.growth
27.harmony
28.honour
29.infinite
30.inhibit
31.intelligence
32.love
33.machine
34.merge
35.momentum
36.motion
37.mutual
38.nature
39.nurture
40.possibility
41.power
42.question
43.rebirth
44.remember
45.resilence
46.resurrect
47.sacrifice
48.society
49.spur
50.static
51.stimulate
52.survival
53.sustain
54.system
55.time
56.tradition
57.transform
58.void
59.weave
60.wisdom
)");

// From the arrival to the lock's first step.
const std::string to_lock = "2\r2\r1\r";
// Creativity, machine, question and survival by their numbers in word_list. Leaving and Recalling
// cut this string at multiples of three characters, so each word has to stay two digits and a
// return.
const std::string right_words = "10\r33\r42\r52\r";

// `prompt` as it stands once `answer` has been typed at it.
Lines answered(Lines shown, const std::string& answer) {
    // The lines were passed by value, so the shared steps keep their bare prompts. The last line
    // must be the prompt.
    shown.back() += answer;
    return shown;
}

// Plays the scene from `start` until the keys run out at a prompt; the journal without the end
// of input (its silencing and notice).
Lines visit(const std::string& keys, LinkInPointStart start = LinkInPointStart::place_arrival) {
    Transcript t{keys};
    EXPECT_EQ(t.run([&] { game::link_in_point_scene(start); }), 1)
        << "the keys run out at a prompt";
    auto journal = t.journal();
    // Takes bracketed entries off the end only and stops at the first other line, so back() of the
    // result is the prompt left waiting.
    while (!journal.empty() && journal.back().starts_with("["))
        journal.pop_back();
    return journal;
}

// The journal from the last line equal to `line` on.
TEST(LinkInPoint, EveryRoomFromTheArrival) {
    // Into the chamber, upstairs (which leads back down without a key), outside, downstairs, back
    // up, then onto the ship.
    Transcript t{"1\r1\r2\r2\r1\r3\r"};
    EXPECT_EQ(t.run([&] { game::link_in_point_scene(LinkInPointStart::place_arrival); }),
              std::nullopt)
        << "boarding the Glide Ship returns to the travel network";
    // On the way back the chamber and the outside show one header line and their question, without
    // the description given on first entering.
    EXPECT_EQ(t.screen(), lines(R"(
You arrive at a mystical place.
There are stairs going down, and a chamber inside.
Where do you go? 1.Into the Chamber/2.Downstairs/3.On the Glide Ship  1

You enter the main chamber.
Thick vines have crept over the metal walls and hang from the ceiling.
Switches and strange devices line the room, but none of them has power.
Tapestries woven with Ostaveli symbols hang along the walls.
Between two of them the wall is bare: one tapestry is missing.
Do you go 1.Upstairs/2.Outside?  1

You walk upstairs.
Through a gap in the wall you see the Lattice Tree that holds this place.
You walk across a large vent that hums faintly under your feet.
At the end of the walk you come to a door. It is locked.
There is nothing to do here.
You walk back down.

You enter the main chamber.
Do you go 1.Upstairs/2.Outside?  2

You are outside.
Where do you go? 1.Into the Chamber/2.Downstairs/3.On the Glide Ship  2

You walk downstairs.
In the middle of the room stands a podium with a book on it.
Farther down, more tapestries with Ostavel symbols cover the walls.
The room feels mysterious, as if it has been waiting for someone.
Do you 1.Go back upstairs/2.Go to the book?  1

You are outside.
Where do you go? 1.Into the Chamber/2.Downstairs/3.On the Glide Ship  3)"));
    EXPECT_TRUE(t.sounds().empty()) << "the scene neither sounds nor waits";
}

// With no keys at all the run stops at the first prompt, so the whole journal is what this start
// shows; the arrival lines are not part of it.
TEST(LinkInPoint, StartedInTheMainChamber) {
    EXPECT_EQ(
        visit("", LinkInPointStart::main_chamber),
        (Lines{"", "You enter the main chamber.",
               "Thick vines have crept over the metal walls and hang from the ceiling.",
               "Switches and strange devices line the room, but none of them has power.",
               "Tapestries woven with Ostaveli symbols hang along the walls.",
               "Between two of them the wall is bare: one tapestry is missing.", chamber_prompt}));
}

TEST(LinkInPoint, TheBookIsLockedAtThePodium) {
    // The first four characters, "2\r2\r", go downstairs and to the book; leaving out the final
    // "1\r" stops the run at the unanswered lock question.
    EXPECT_EQ(from_last(visit(to_lock.substr(0, 4)), downstairs_prompt + "2"),
              joined({{downstairs_prompt + "2"}, podium, {lock_prompt}}));
}

class Reshows : public ::testing::TestWithParam<Reshow> {};

TEST_P(Reshows, AnUnlistedAnswerAsksAgain) {
    const auto& menu = GetParam();
    EXPECT_EQ(reshown(visit(keys_answering(menu)), menu), expected_reshow(menu));
}

// The second value is the route from the arrival to the menu: "2\r2\r" ends at the lock question.
// The fourth is an answer the menu does not list; 0 and 4 lie on either side of the place menu's 1
// to 3, and -2 would count as No if its sign were lost.
INSTANTIATE_TEST_SUITE_P(
    LinkInPoint, Reshows,
    ::testing::Values(Reshow{"place menu", "", place_prompt, "4", arrival},
                      Reshow{"place menu, 0", "", place_prompt, "0", arrival},
                      Reshow{"main chamber", "1\r", chamber_prompt, "3", {}},
                      Reshow{"downstairs", "2\r", downstairs_prompt, "0", {}},
                      Reshow{"lock question", "2\r2\r", lock_prompt, "-2", {}},
                      Reshow{"examine question", to_lock + right_words, examine_prompt, "3", {}}),
    [](const auto& info) { return case_name(info.param.menu); });

TEST(LinkInPoint, TheRightWordsInOrderOpenTheLock) {
    EXPECT_EQ(from_last(visit(to_lock + right_words), lock_prompt + "1"),
              joined({{lock_prompt + "1"},
                      answered(steps[0], "10"),
                      answered(steps[1], "33"),
                      answered(steps[2], "42"),
                      answered(steps[3], "52"),
                      opened}));
}

struct WrongWord {
    const char* what;
    // The words accepted before the wrong one.
    std::string accepted;
    // Without its return: the test adds that when typing, and needs the bare digits to match the
    // echo after the prompt.
    std::string wrong;
    // The step at which the wrong word is typed.
    std::size_t step;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages
// instead of dumping the bytes of the struct.
void PrintTo(const WrongWord& wrong, std::ostream* out) {
    *out << wrong.what;
}

class WrongWords : public ::testing::TestWithParam<WrongWord> {};

TEST_P(WrongWords, ShowTheSameStepAgain) {
    const auto& word = GetParam();
    const auto journal = visit(to_lock + word.accepted + word.wrong + "\r");
    // The echoed wrong answer marks the place. After it the full step must follow, header
    // included, which shows that neither the step nor the accepted words were lost.
    const auto typed = steps[word.step].back() + word.wrong;
    EXPECT_EQ(from_last(journal, typed), joined({{typed}, steps[word.step]}));
}

// In each case the step equals the number of accepted words, so "10\r33\r" goes with step 2. Some
// wrong words belong to the lock but to another step, and 62 lies just past the 61 that leaves.
INSTANTIATE_TEST_SUITE_P(
    LinkInPoint, WrongWords,
    ::testing::Values(WrongWord{"the second word first", "", "33", 0},
                      WrongWord{"the last word first", "", "52", 0},
                      WrongWord{"one past the leaving number", "", "62", 0},
                      WrongWord{"a negative number", "", "-1", 0},
                      WrongWord{"a large number", "", "1000", 0},
                      WrongWord{"step 2 keeps the first word", "10\r", "42", 1},
                      WrongWord{"step 3 keeps two words", "10\r33\r", "52", 2},
                      WrongWord{"step 3, the first word again", "10\r33\r", "10", 2},
                      WrongWord{"step 4 keeps three words", "10\r33\r42\r", "33", 3},
                      WrongWord{"step 4, one past the leaving number", "10\r33\r42\r", "62", 3}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(LinkInPoint, AWrongWordLosesNoAcceptedWord) {
    // The 7 is refused at the third step. Typing only 42 and 52 after it must still open the lock,
    // without 10 and 33 being entered again.
    const auto journal = visit(to_lock + "10\r33\r7\r42\r52\r");
    EXPECT_EQ(
        from_last(journal, steps[2].back() + "7"),
        joined(
            {{steps[2].back() + "7"}, answered(steps[2], "42"), answered(steps[3], "52"), opened}));
}

TEST(LinkInPoint, TheWordsInAnotherOrderNeverOpenIt) {
    // Only a word typed at its own step counts.
    const struct {
        std::string words;
        // Index into steps of the prompt left waiting. For 10, 42, 33, 52 the lock takes 10,
        // refuses 42, takes 33 and refuses 52, so it waits at index 2.
        std::size_t step_reached;
    } orders[] = {{"52\r42\r33\r10\r", 1}, {"10\r42\r33\r52\r", 2}, {"33\r10\r52\r42\r", 1}};
    for (const auto& order : orders) {
        const auto journal = visit(to_lock + order.words);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "The locking mechanism opens."), 0)
            << order.words;
        // visit has removed the entries for the end of input, so the last line is the bare prompt
        // of the step reached.
        EXPECT_EQ(journal.back(), steps[order.step_reached].back()) << order.words;
    }
}

// A case that is one of the lock's steps (from 0) is named by the step's number from 1.
std::string step_name(const ::testing::TestParamInfo<std::size_t>& info) {
    return "step_" + std::to_string(info.param + 1);
}

class Leaving : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Leaving, SixtyOneAtAnyStepGoesBackToTheLockQuestionAlone) {
    const std::size_t step = GetParam();
    // Three characters for each word: step 0 gives an empty string and step 2 gives "10\r33\r",
    // which leaves the lock waiting at steps[2].
    const std::string accepted = right_words.substr(0, 3 * step);
    const auto journal = visit(to_lock + accepted + "61\r1\r");
    // Nothing from the podium comes between this line and the lock question. The 1 typed there
    // must show steps[0] whatever the step left, so the accepted words are forgotten.
    const auto left = steps[step].back() + "61";
    EXPECT_EQ(from_last(journal, left), joined({{left, lock_prompt + "1"}, steps[0]}))
        << "answering 1 starts again at the first step";
}

INSTANTIATE_TEST_SUITE_P(LinkInPoint, Leaving, ::testing::Values(0u, 1u, 2u, 3u), step_name);

class Recalling : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Recalling, ZeroShowsTheSixtyWordsThenTheSameStep) {
    const std::size_t step = GetParam();
    const std::string accepted = right_words.substr(0, 3 * step);
    const auto journal = visit(to_lock + accepted + "0\r");
    const auto asked = steps[step].back() + "0";
    EXPECT_EQ(from_last(journal, asked), joined({{asked}, word_list, steps[step]}));
    // Checks the expected list itself, since a word dropped from word_list and from the scene
    // alike would pass the comparison above.
    ASSERT_EQ(word_list.size(), 61u);
}

INSTANTIATE_TEST_SUITE_P(LinkInPoint, Recalling, ::testing::Values(0u, 1u, 2u, 3u), step_name);

// Esc acts without a return and leaves no echo. The bare prompt then stands both before and after
// the list, so it cannot mark the starting place and the end of the journal is compared instead.
TEST(LinkInPoint, EscAtAStepRecallsTheWordsLikeZero) {
    const auto journal = visit(to_lock + "10\r\x1b");
    // Step 2 answered with Esc (its prompt stays bare), the list, then step 2 again.
    const auto expected = joined({steps[1], word_list, steps[1]});
    // Has to stop the test on failure: stepping back further than the journal is long would be
    // undefined behaviour. The expected text is 4 + 61 + 4 = 69 lines.
    ASSERT_GE(journal.size(), expected.size());
    EXPECT_EQ(Lines(journal.end() - expected.size(), journal.end()), expected);
}

TEST(LinkInPoint, TheWordListPassesNoStep) {
    // The 0 is typed at the last step, and 52 alone must then open the lock.
    const auto journal = visit(to_lock + "10\r33\r42\r0\r52\r");
    EXPECT_EQ(from_last(journal, steps[3].back() + "52"),
              joined({{steps[3].back() + "52"}, opened}));
}

TEST(LinkInPoint, SteppingBackForgetsTheOpenedLock) {
    // After the lock opens, 2 steps back, 2 returns to the book and 1 tries the lock, which asks
    // for the first word again instead of offering the book.
    const auto journal = visit(to_lock + right_words + "2\r2\r1\r");
    EXPECT_EQ(from_last(journal, examine_prompt + "2"),
              joined({{examine_prompt + "2", "", "You are at the podium with the book.",
                       "You step back.", downstairs_prompt + "2"},
                      podium,
                      {lock_prompt + "1"},
                      steps[0]}));
}

TEST(LinkInPoint, DecliningTheLockStepsBack) {
    EXPECT_EQ(
        from_last(visit(to_lock.substr(0, 4) + "2\r1\r"), lock_prompt + "2"),
        (Lines{lock_prompt + "2", "", "You are at the podium with the book.", "You step back.",
               downstairs_prompt + "1", "", "You are outside.", place_prompt}));
}

TEST(LinkInPoint, ExaminingTheBookEndsTheGameAfterAKey) {
    // The x has no return: any wait for a whole line would not be satisfied by it. The run ends
    // with 0, unlike the 1 of keys running out.
    Transcript t{to_lock + right_words + "1\rx"};
    EXPECT_EQ(t.run([&] { game::link_in_point_scene(LinkInPointStart::place_arrival); }), 0);
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u) << "the key that ends the wait is taken";
    EXPECT_EQ(from_last(t.screen(), examine_prompt + "1"),
              (Lines{examine_prompt + "1", "", "You examine the book further.",
                     "You open the book. A moving image of some bright place shows.",
                     "You are mystified by the image.", "You touch the panel.",
                     "You feel a strange feeling. You feel as if you're no longer on Ostavel...",
                     "", "You are now Linking out of Ostavel..."}));
    EXPECT_EQ(t.sounds(), Lines{"[quiet]"}) << "no tone and no pause between the lines";
}

TEST(LinkInPoint, BoardingTheGlideShipShowsNothingMore) {
    // The scene starts inside the chamber, so here 1 goes upstairs, 2 goes outside and 3 boards
    // the ship.
    Transcript t{"1\r2\r3\r"};
    EXPECT_EQ(t.run([&] { game::link_in_point_scene(LinkInPointStart::main_chamber); }),
              std::nullopt);
    // Kept in a local so that both iterators below come from the same object.
    const auto screen = t.screen();
    EXPECT_EQ(Lines(screen.end() - 3, screen.end()),
              (Lines{"", "You are outside.", place_prompt + "3"}));
}

} // namespace
} // namespace ostavel::testing
