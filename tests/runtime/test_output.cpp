/*
 * Checks what the runtime writes, draws at random and does at program start and end. A Transcript
 * stands in for the machine with simulated screen, keyboard, speaker and clock; a test sets these
 * devices up, passes a lambda to run, then compares the recorded rows, sounds, remaining keys or
 * exit code. Session state such as random_state and the program arguments is read through
 * session(), which needs a Transcript to exist first.
 */
#include "runtime/console.h"
#include "runtime/sound.h"
#include "testing/preconditions.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace ostavel::testing {
namespace {

using namespace runtime;

TEST(Output, ShowLineOfTheEmptyTextIsOneEmptyLine) {
    Transcript t;
    t.run([] {
        show("a");
        show_line("");
        show_line("");
        show_line("");
        show("b");
    });
    // The first empty show_line only ends the row holding "a"; the other two each leave an empty
    // row, so three calls give two blanks.
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"a", "", "", "b"}));
}

TEST(Output, ShowNumberWritesPlainDecimal) {
    Transcript t;
    t.run([] {
        for (const std::int16_t n : {0, -5, -32768, 32767, 16}) {
            // -32768 has no positive counterpart in 16 bits, so a conversion that negates first
            // would fail here.
            show_number(n);
            show("|");
        }
    });
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"0|-5|-32768|32767|16|"}));
}

// A broken caller stops the program at once instead of going on with a wrong state.
TEST(PreconditionsDeathTest, TheRuntimeNeedsASession) {
    if (!preconditions_checked)
        GTEST_SKIP() << "this build does not check preconditions";
    // No Transcript exists here, so there is no session. The second argument is a pattern matched
    // against the child process's error output, so rewording the check breaks this test.
    EXPECT_DEATH(show("a"), "current_session != nullptr");
}

TEST(PreconditionsDeathTest, RandomBelowNeedsOneNumberAtLeast) {
    if (!preconditions_checked)
        GTEST_SKIP() << "this build does not check preconditions";
    // With a session in place, the stop must come from the range check and not from the missing
    // session.
    Transcript t;
    for (const std::int16_t n : {0, -1, -32768})
        EXPECT_DEATH(random_below(n), "n >= 1") << n;
}

TEST(Chance, RandomBelowStaysInItsRange) {
    Transcript t;
    t.run([] {
        randomize();
        std::set<std::int16_t> seen;
        for (int i = 0; i < 2000; ++i) {
            const auto r = random_below(5);
            EXPECT_GE(r, 0);
            EXPECT_LT(r, 5);
            seen.insert(r);
            EXPECT_EQ(random_below(1), 0);
        }
        // The bounds above would also hold for a constant result; five distinct values show that 0
        // and 4 are both reached.
        EXPECT_EQ(seen.size(), 5u);
    });
}

TEST(Chance, RandomBelowFollowsTheLinearCongruentialGenerator) {
    Transcript t;
    // The upper half is not zero, so a seed taken from all 32 bits would be noticed.
    t.sim.clock.wall_seconds = 0x12345678;
    t.run([] {
        randomize();
        EXPECT_EQ(session().random_state, 0x5678u) << "the low 16 bits of the seconds";
        // state = 0x5678 * 22695477 + 1 = 0xF89A76D9 (mod 2^32); r = bits 16 to 30 = 0x789A,
        // and 32767 * 0x789A / 32768 = 30873.
        EXPECT_EQ(random_below(32767), 30873);
        // One draw advances the state exactly once. The unsigned operands make the product wrap
        // modulo 2^32.
        EXPECT_EQ(session().random_state, 0x5678u * 22695477u + 1u);
    });
}

TEST(Chance, RandomizeInTheSameSecondRepeatsTheDraws) {
    Transcript t;
    std::array<std::int16_t, 5> first{};
    std::array<std::int16_t, 5> second{};
    std::array<std::int16_t, 5> later{};
    auto draw = [](std::array<std::int16_t, 5>& into) {
        randomize();
        for (auto& r : into)
            r = random_below(5);
    };
    t.run([&] {
        draw(first);
        draw(second);
    });
    // The clock stood still between the first two draws, so both had the same seed; one second
    // more changes the low 16 bits.
    t.sim.clock.wall_seconds += 1;
    t.run([&] { draw(later); });
    EXPECT_EQ(first, second);
    EXPECT_NE(first, later);
}

TEST(ProgramEnd, CloseProgramWritesNothingWaitsForAKeyAndDropsIt) {
    Transcript t{"k"};
    t.sim.keyboard.type_ahead("");
    EXPECT_EQ(t.run([] {
        show_line("last line");
        close_program();
    }),
              0);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"last line"}));
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u);
    EXPECT_FALSE(t.sim.speaker.sounding());
}

TEST(ProgramEnd, CloseProgramSilencesASoundingSpeaker) {
    Transcript t{"k"};
    EXPECT_EQ(t.run([] {
        tone(500);
        close_program();
    }),
              0);
    // The tone is switched off at 0 ms, so the speaker is silenced before any time passes.
    EXPECT_EQ(t.sim.speaker.changes(), (std::vector<std::string>{"500 Hz @0ms", "off @0ms"}));
}

TEST(ProgramEnd, EndOfInputEndsCloseProgramsWaitWithStatusZero) {
    Transcript t;
    EXPECT_EQ(t.run([] { close_program(); }), 0);
    EXPECT_TRUE(t.sim.screen.notices().empty());
}

TEST(ProgramEnd, AKeyTypedAheadEndsTheWaitAndIsDropped) {
    Transcript t;
    t.sim.keyboard.type_ahead("xyz");
    t.sim.keyboard.type("later");
    EXPECT_EQ(t.run([] { close_program(); }), 0);
    // The three keys of "xyz" are gone, while the five of "later" arrive afterwards and stay.
    EXPECT_EQ(t.sim.keyboard.keys_left(), 5u) << "only the keys already waiting are dropped";
}

TEST(ProgramEnd, InterruptExitEndsTheLineAsksForAKeyAndKeepsItsCode) {
    Transcript t{"k"};
    EXPECT_EQ(t.run([] {
        show("half a line");
        interrupt_exit(7);
    }),
              7);
    // The prompt gets its own row because the unfinished one is ended first.
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"half a line", "Press any key..."}));
    EXPECT_EQ(t.sounds(),
              (std::vector<std::string>{"[quiet]", "[tone 1000 Hz]", "[pause 250 ms]", "[quiet]"}));
}

TEST(ProgramStart, StartConsoleDropsStrayKeysButNotAScript) {
    Transcript typed;
    typed.sim.keyboard.type_ahead("12");
    typed.run([] { start_console(); });
    EXPECT_EQ(typed.sim.keyboard.keys_left(), 0u);

    Transcript piped;
    piped.sim.keyboard.set_typed_by_hand(false);
    piped.sim.keyboard.type_ahead("12");
    piped.run([] { start_console(); });
    // Input not typed by hand keeps both keys, as dropping them would lose a script's first
    // answers.
    EXPECT_EQ(piped.sim.keyboard.keys_left(), 2u);
}

TEST(ProgramStart, ArgumentsAreCopiedUpToNine) {
    Transcript t;
    const char* argv[] = {"ostavel", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
    fill_program_arguments(12, argv);
    // The count leaves out the program's name: slot 0 holds it and slots 1 to 9 hold "a" to "i",
    // so "j" and "k" are dropped.
    EXPECT_EQ(session().argument_count, 9);
    EXPECT_EQ(session().program_arguments[0].view(), "ostavel");
    EXPECT_EQ(session().program_arguments[9].view(), "i");

    Transcript fresh;
    fill_program_arguments(2, argv);
    EXPECT_EQ(session().argument_count, 1);
    // Slot 2 held "b" in the earlier session; the new Transcript starts with empty slots.
    EXPECT_EQ(session().program_arguments[2].view(), "");
}

} // namespace
} // namespace ostavel::testing
