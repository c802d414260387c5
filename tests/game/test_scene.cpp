/*
 * Checks the small helpers behind the scenes: turning an answer into a place, asking for a number
 * in a range and writing a line around a name. The asking and writing tests feed typed keys to a
 * Transcript and compare its screen or journal with exact rows.
 */
#include "game/scene.h"
#include "testing/case_names.h"
#include "testing/preconditions.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

namespace ostavel::testing {
namespace {

using game::ask_choice;
using game::choose;

enum class Place { hub, dock, plaza, unlisted };

struct Choice {
    std::int16_t answer;
    Place leads_to;
};

class Menu : public ::testing::TestWithParam<Choice> {};

TEST_P(Menu, LeadsToTheStateOfItsNumberOrToTheUnlistedOne) {
    EXPECT_EQ(choose(GetParam().answer, {Place::hub, Place::dock, Place::plaza}, Place::unlisted),
              GetParam().leads_to);
}

// Answers count from 1, so 0 and 4 lie just outside the three places; the ends of the 16-bit range
// must reach the fallback too.
INSTANTIATE_TEST_SUITE_P(Scene, Menu,
                         ::testing::Values(Choice{1, Place::hub}, Choice{2, Place::dock},
                                           Choice{3, Place::plaza}, Choice{0, Place::unlisted},
                                           Choice{4, Place::unlisted}, Choice{-1, Place::unlisted},
                                           Choice{-32768, Place::unlisted},
                                           Choice{32767, Place::unlisted}),
                         [](const auto& info) {
                             return "answer_" + number_name(info.param.answer);
                         });

TEST(Scene, AskChoiceAsksThePromptAloneUntilTheAnswerIsInItsRange) {
    // The literal is split after Esc because \x1b2 would be read as one longer hex escape.
    Transcript t{"0\r7\r\x1b"
                 "2\r"};
    std::int16_t answer = 0;
    ASSERT_EQ(t.run([&] { answer = ask_choice("Pick 1-2  ", 1, 2); }), std::nullopt);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(t.screen(), lines("Pick 1-2  0\nPick 1-2  7\nPick 1-2  \nPick 1-2  2\n"));
}

TEST(Scene, ANameStandsInItsLineAsTyped) {
    Transcript t;
    t.run([] { game::show_with_name("'Greetings, ", runtime::Text{"  Tam "}, ".'"); });
    EXPECT_EQ(t.journal(), Lines{"'Greetings,   Tam .'"});
}

TEST(PreconditionsDeathTest, AskChoiceNeedsANonEmptyRange) {
    // Without the check nothing would end the process, and EXPECT_DEATH would fail.
    if (!preconditions_checked)
        GTEST_SKIP() << "this build does not check preconditions";
    Transcript t{"1\r"};
    EXPECT_DEATH(ask_choice("Pick  ", 2, 1), "first <= last");
}

} // namespace
} // namespace ostavel::testing
