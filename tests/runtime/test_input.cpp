/*
 * Types scripted keys at the console prompts and checks the value returned, the rows left on the
 * simulated screen, and the sounds. ask_text edits one line; ask_number turns a line into a 16-bit
 * number, asking again after a blank or faulty entry and marking the fault. Ctrl-C and the end of
 * the input leave the prompt by ending the run with status 1. The parser, tones and pauses are
 * then tested directly. The runtime functions take no device argument: they act on the devices of
 * the Transcript that is alive, so one must exist before a prompt, tone or pause is used.
 */
#include "devices/simulated/simulated.h"
#include "runtime/input.h"
#include "runtime/sound.h"
#include "testing/case_names.h"
#include "testing/transcript.h"

#include <gtest/gtest.h>

namespace ostavel::testing {
namespace {

using runtime::ask_number;
using runtime::ask_text;
using runtime::show;

// The first typed character therefore stands in column 35, and the corner columns in the table
// below count from there.
constexpr const char* trim_prompt = "How much will you trim them? 0-7  "; // 34 characters

// The column (1-based) of a glyph in a screen line, counting each UTF-8 character as one column.
int column_of(const std::string& line, std::string_view glyph) {
    // The position found is in bytes, while the box-drawing glyphs take three bytes each in UTF-8,
    // so it cannot serve as a column directly.
    const auto at = line.find(glyph);
    if (at == std::string::npos)
        return 0;
    int column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        // Bytes of the form 10xxxxxx continue a character and are skipped. In "──┘" the corner is
        // at byte 6 with two characters before it, which gives column 3.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80)
            ++column;
    }
    return column;
}

// One entry typed at trim_prompt. The last two fields matter only when there is a message.
struct EntryCase {
    const char* before; // text on the row before the prompt
    const char* typed;
    std::int16_t value;  // the number returned (after a marked entry, the 5 typed next)
    const char* message; // nullptr when the entry is a number or empty
    int corner_column;   // where the corner of the marker stands
    bool message_on_left;
};

class AskNumberEntries : public ::testing::TestWithParam<EntryCase> {};

// Handles three outcomes: a number is returned at once, a blank entry asks again silently, and a
// faulty one is marked before the prompt returns.
TEST_P(AskNumberEntries, ReadsTheNumberOrMarksTheFault) {
    const auto& c = GetParam();
    // The 5 answers the second prompt; after a good entry it stays unread.
    Transcript t{std::string(c.typed) + "\r5\r"};
    // No row expects -999, so an answer that was never assigned cannot pass.
    std::int16_t answer = -999;
    ASSERT_EQ(t.run([&] {
        // Leaves the cursor on the same row, which moves the prompt and the columns of any fault
        // to the right.
        show(c.before);
        answer = ask_number(trim_prompt);
    }),
              std::nullopt);
    const auto screen = t.screen();
    const std::string entry_row = std::string(c.before) + trim_prompt + c.typed;
    ASSERT_GE(screen.size(), 1u);
    EXPECT_EQ(screen[0], entry_row);

    // A null message covers both good and blank entries, so the typed text itself has to tell them
    // apart.
    if (c.message == nullptr &&
        std::string_view(c.typed).find_first_not_of(' ') != std::string_view::npos) {
        EXPECT_EQ(answer, c.value);
        EXPECT_EQ(screen.size(), 1u) << "nothing after a good entry";
        EXPECT_TRUE(t.sounds().empty());
        return;
    }
    EXPECT_EQ(answer, 5);
    if (c.message == nullptr) {
        // An empty or blank entry asks again on the next row, with no mark and no sound.
        EXPECT_EQ(screen, (std::vector<std::string>{entry_row, std::string(trim_prompt) + "5"}));
        EXPECT_TRUE(t.sounds().empty());
        return;
    }
    // The rows are the entry, the marker, an empty row and the new prompt. Fatal, because the
    // lines below index up to the fourth.
    ASSERT_EQ(screen.size(), 4u);
    const auto& marker = screen[1];
    // The corner points at the fault, and the message hangs from it on one side: "└──[...]" or
    // "[...]──┘".
    EXPECT_EQ(column_of(marker, c.message_on_left ? "┘" : "└"), c.corner_column) << marker;
    if (c.message_on_left)
        EXPECT_TRUE(marker.ends_with(std::string(c.message) + "──┘")) << marker;
    else
        EXPECT_TRUE(marker.ends_with("└──" + std::string(c.message))) << marker;
    // Nothing but blanks may stand before the marker, whichever side its message is on.
    EXPECT_EQ(marker.find_first_not_of(' '), marker.find(c.message_on_left ? "[" : "└"));
    EXPECT_EQ(screen[2], "") << "an empty row follows the marker";
    // Text that stood before the first prompt is not repeated.
    EXPECT_EQ(screen[3], std::string(trim_prompt) + "5");
}

constexpr const char* invalid = "[Invalid character]";
constexpr const char* missing = "[Missing a number]";

// Numbers keep their low 16 bits: 65535 becomes -1 and 65537 becomes 1. Blanks are skipped even
// between digits. For "12345x" the x is the sixth character, in column 35 + 5 = 40, so its message
// moves to the left. For "-  " the corner is right after the sign, in column 36, not after the
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, AskNumberEntries,
    ::testing::Values(
        EntryCase{"", "7", 7, nullptr, 0, false}, EntryCase{"", "  7  ", 7, nullptr, 0, false},
        EntryCase{"", "+7", 7, nullptr, 0, false}, EntryCase{"", "-7", -7, nullptr, 0, false},
        EntryCase{"", "- 7", -7, nullptr, 0, false}, EntryCase{"", "1 2", 12, nullptr, 0, false},
        EntryCase{"", "007", 7, nullptr, 0, false},
        EntryCase{"", "32767", 32767, nullptr, 0, false},
        EntryCase{"", "32768", -32768, nullptr, 0, false},
        EntryCase{"", "65535", -1, nullptr, 0, false}, EntryCase{"", "65536", 0, nullptr, 0, false},
        EntryCase{"", "65537", 1, nullptr, 0, false},
        EntryCase{"", "-32768", -32768, nullptr, 0, false},
        EntryCase{"", "99999999999", -6145, nullptr, 0, false},
        EntryCase{"", "", 0, nullptr, 0, false}, EntryCase{"", "   ", 0, nullptr, 0, false},
        // The corner stands under the place after the sign.
        EntryCase{"", "-", 0, missing, 36, false}, EntryCase{"", "+", 0, missing, 36, false},
        EntryCase{"", "-  ", 0, missing, 36, false}, EntryCase{"", "  -", 0, missing, 38, false},
        // The corner stands under the first character that is not allowed.
        EntryCase{"", "x", 0, invalid, 35, false}, EntryCase{"", "2.5", 0, invalid, 36, false},
        EntryCase{"", "+-3", 0, invalid, 36, false}, EntryCase{"", "--3", 0, invalid, 36, false},
        EntryCase{"", "3x", 0, invalid, 36, false}, EntryCase{"", "1234x", 0, invalid, 39, false},
        // From column 40 on, the message stands to the left of the corner.
        EntryCase{"", "12345x", 0, invalid, 40, true},
        EntryCase{"", "1234-", 0, invalid, 39, false},
        EntryCase{"", "12345-", 0, invalid, 40, true},
        EntryCase{"", "      -", 0, missing, 42, true},
        // A prompt after other text on its row: the marker still finds the fault.
        EntryCase{"abc", "x", 0, invalid, 38, false},
        EntryCase{"abcdef", "x", 0, invalid, 41, true},
        EntryCase{"abcdef", "-", 0, missing, 42, true}),
    [](const auto& info) {
        // GoogleTest needs distinct names made of letters, digits and underscores. "x" is typed
        // after three different texts, so the text becomes part of the name.
        const std::string_view before = info.param.before;
        const auto typed = typed_name(info.param.typed);
        return before.empty() ? typed : "after_" + case_name(before) + "_" + typed;
    });

// The first tone starts before the marker is written and the pause comes after it, so the marker
// appears while 440 Hz is sounding. 280 Hz follows without silence in between.
TEST(AskNumber, ErrorBeepIsTwoTonesAfterTheMarker) {
    Transcript t{"x\r5\r"};
    t.run([] { ask_number(trim_prompt); });
    EXPECT_EQ(t.journal(), (std::vector<std::string>{
                               std::string(trim_prompt) + "x",
                               "[tone 440 Hz]",
                               "                                  └──[Invalid character]",
                               "",
                               "[pause 100 ms]",
                               "[tone 280 Hz]",
                               "[pause 150 ms]",
                               "[quiet]",
                               std::string(trim_prompt) + "5",
                           }));
}

// No Enter is needed. A typed 0 returns the same number, so entry_escaped() is what tells the two
// apart.
TEST(AskNumber, EscReturnsZeroAtOnceAndErasesTheEntry) {
    Transcript t{"12\x1b"};
    std::int16_t answer = -1;
    EXPECT_EQ(t.run([&] { answer = ask_number("Pick: "); }), std::nullopt);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(runtime::entry_escaped());
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"Pick: "}));
    EXPECT_EQ(t.sim.screen.row(), 2) << "the line is ended";
    EXPECT_TRUE(t.sounds().empty());
}

// Each case: keys typed, then Enter; what ask_text returns and what stays on the screen.
struct EditCase {
    const char* what;
    // A std::string because extended keys are sent as a 0 byte and a code, and a plain C string
    // would end at that 0.
    std::string keys;
    std::string returned;
};

class LineEditing : public ::testing::TestWithParam<EditCase> {};

// Enter is added here and is not part of a case. The row must show exactly what is returned, so an
// edit that changed the text but not the screen would fail.
TEST_P(LineEditing, EditsTheEntryOnScreen) {
    const auto& c = GetParam();
    Transcript t{c.keys + "\r"};
    runtime::Text got;
    ASSERT_EQ(t.run([&] { got = ask_text("Name? "); }), std::nullopt);
    EXPECT_EQ(got.view(), c.returned);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"Name? " + c.returned}))
        << "erased characters are gone from the screen";
    EXPECT_FALSE(runtime::entry_escaped());
}

using devices::function_key_1;
using devices::left_arrow;
using devices::right_arrow;
using devices::up_arrow;

// Every key code that is neither a character of an entry nor one of the editor's own keys
// (Ctrl-C, Backspace, Enter, Esc, and the 0 before an extended key): the other controls, and
// 128 to 255. Kept as a constant: GCC 12 at -O2 and above warns falsely (-Wrestrict) inside
// std::string when a literal is prepended to a temporary.
const std::string& codes_no_entry_takes() {
    // Built once, on the first call, and returned by reference afterwards.
    static const std::string codes = [] {
        std::string list;
        // Starts at 1 because a 0 would make the editor take the next code as an extended key.
        for (int code = 1; code < 256; ++code) {
            const bool editing = code == 3 || code == 8 || code == 13 || code == 27;
            // 32 to 127 are characters, 127 included. What remains is 27 control codes and the 128
            // codes from 128 up.
            if (!editing && (code < 32 || code > 127))
                list += static_cast<char>(code);
        }
        return list;
    }();
    return codes;
}

// Left arrow erases just as Backspace does. "a\0S" is given its length because the literal would
// otherwise end at the 0, and literals are split before "b" because it is a hex digit that the
// escape would take in. The last row expects that no entry is remembered from an earlier case.
INSTANTIATE_TEST_SUITE_P(
    Table, LineEditing,
    ::testing::Values(
        EditCase{"letters", "abc", "abc"}, EditCase{"blanks kept", "  a b  ", "  a b  "},
        EditCase{"Backspace", "abc\b", "ab"},
        EditCase{"Backspace to the start", "abc\b\b\bxy", "xy"},
        EditCase{"Backspace on nothing", "\b\bab", "ab"},
        EditCase{"Left arrow erases", "abc" + left_arrow, "ab"},
        EditCase{"Left arrow on nothing", left_arrow + "a" + left_arrow + left_arrow, ""},
        // Keys that are not part of an entry change nothing.
        EditCase{"Tab", "a\tb", "ab"},
        EditCase{"control keys",
                 "a\x01\x1a\x1c"
                 "b",
                 "ab"},
        EditCase{"codes above 127",
                 "a\x80\xff"
                 "b",
                 "ab"},
        EditCase{"Up arrow and F1", "a" + up_arrow + function_key_1 + "b", "ab"},
        EditCase{"Delete", std::string("a\0S", 3) + "b", "ab"},
        EditCase{"every code no entry takes", "a" + codes_no_entry_takes() + "b", "ab"},
        EditCase{"DEL is a character", "\x7f", "\x7f"},
        // With nothing entered before, Right arrow has nothing to copy.
        EditCase{"Right arrow with no entry before", right_arrow + "z", "z"}),
    [](const auto& info) { return case_name(info.param.what); });

// Four entries: "4321", two copied characters, an empty one, and five Right arrows. The last gives
// "43" and not "4321", so an entry made by copying is remembered in its turn.
TEST(LineEditing, RightArrowCopiesTheLastEntryBackOneCharacterAtATime) {
    Transcript t{"4321\r" + right_arrow + right_arrow + "\r\r" + right_arrow + right_arrow +
                 right_arrow + right_arrow + right_arrow + "\r"};
    std::vector<std::string> got;
    t.run([&] {
        for (int i = 0; i < 4; ++i)
            got.emplace_back(ask_text("> ").view());
    });
    // The last non-empty entry is the one remembered ("43"; the empty third is not), and the
    // copy stops at its length.
    EXPECT_EQ(got, (std::vector<std::string>{"4321", "43", "", "43"}));
}

TEST(LineEditing, AnEntryThatRunsOffItsRowIsGivenUp) {
    // The prompt leaves 69 columns on row 1; the 69th character, in the last column, moves the
    // cursor to the next row.
    Transcript t{std::string(69, 'a') + "7\r"};
    std::int16_t answer = 0;
    // Starts with text so that the empty result must have been assigned.
    runtime::Text name{"unchanged"};
    ASSERT_EQ(t.run([&] {
        name = ask_text("Name of ten");
        answer = ask_number("N?");
    }),
              std::nullopt);
    EXPECT_EQ(name.view(), "") << "the abandoned entry gives the empty text";
    EXPECT_FALSE(runtime::entry_escaped());
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"Name of ten" + std::string(69, 'a'), "N?7"}))
        << "no line end after the abandoned entry";
}

// The prompt takes 6 of 80 columns, so 74 letters fit and the 75th goes below. Six Backspaces
// leave 69, crossing back over the row end. Then c and four letters fill the row (6 + 69 + 1 + 4 =
// 80), and the other six carry on below.
TEST(LineEditing, OnTheBottomRowALongEntryGoesOnAndErasesAcrossTheRowEnd) {
    // On the bottom row the screen scrolls instead, so the entry carries on to the next line;
    // Backspace takes back the character that stands at the end of the row above.
    Transcript t{std::string(75, 'b') + "\b\b\b\b\b\b" + "c" + std::string(10, 'b') + "\r", 25};
    runtime::Text name;
    ASSERT_EQ(t.run([&] { name = ask_text("Name? "); }), std::nullopt);
    EXPECT_EQ(name.view(), std::string(69, 'b') + "c" + std::string(10, 'b'));
    // Enter scrolls once more, so the two rows of the entry stand just above the empty bottom row.
    const auto rows = t.sim.screen.visible_rows();
    EXPECT_EQ(rows[22], "Name? " + std::string(69, 'b') + "c" + std::string(4, 'b'));
    EXPECT_EQ(rows[23], std::string(6, 'b')) << "typing on after erasing carries on below";
}

// 256 of the 300 letters are taken, and Backspace removes one of those, leaving 255. Starting on
// row 25 is necessary, since higher up a long entry is given up at the row end.
TEST(LineEditing, AnEntryStopsTakingKeysAt256Characters) {
    Transcript t{std::string(300, 'd') + "\b\r", 25};
    runtime::Text name;
    ASSERT_EQ(t.run([&] { name = ask_text(""); }), std::nullopt);
    EXPECT_EQ(name.view(), std::string(255, 'd'));
}

// 74 letters fit beside the prompt and 26 go on the next row, so erasing has to go back over a row
// end and leave just the prompt.
TEST(LineEditing, EscAfterALongEntryOnTheBottomRowErasesEveryRow) {
    Transcript t{std::string(100, 'e') + "\x1b", 25};
    runtime::Text name{"x"};
    ASSERT_EQ(t.run([&] { name = ask_text("Name? "); }), std::nullopt);
    EXPECT_EQ(name.view(), "");
    EXPECT_TRUE(runtime::entry_escaped());
    const auto rows = t.sim.screen.visible_rows();
    EXPECT_EQ(rows[23], "Name? ");
    EXPECT_EQ(rows[24], "") << "the continued row is cleared";
}

// The q is the key that ends the wait. Two tones sound: 100 ms with the <Ctrl-C> mark, then 250 ms
// after the request for a key. The entry "12" is left on the screen.
TEST(CtrlC, AtAPromptSoundsAndEndsWithStatusOneAfterAKey) {
    Transcript t{"12\x03q"};
    EXPECT_EQ(t.run([] { ask_number("Select: "); }), 1);
    EXPECT_EQ(t.journal(), (std::vector<std::string>{
                               "Select: 12",
                               "[tone 1000 Hz]",
                               "<Ctrl-C>",
                               "[pause 100 ms]",
                               "[quiet]",
                               "",
                               "Press any key...",
                               "[tone 1000 Hz]",
                               "[pause 250 ms]",
                               "[quiet]",
                           }));
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"Select: 12<Ctrl-C>", "", "Press any key..."}));
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u) << "the key that ends the wait is read";
}

// type_ahead stands for keys pressed before the program asks. If they were kept, the first z would
// end the wait, and the keys after it would still be there.
TEST(CtrlC, DropsKeysTypedAheadBeforeAskingForAKey) {
    Transcript t;
    t.sim.keyboard.type("\x03");
    t.sim.keyboard.type_ahead("zz");
    t.sim.keyboard.type("k");
    EXPECT_EQ(t.run([] { ask_text("? "); }), 1);
    EXPECT_EQ(t.sim.keyboard.keys_left(), 0u);
    EXPECT_EQ(t.screen().back(), "Press any key...");
}

// The keys stop without an Enter. The line is ended and the status is 1, as for Ctrl-C, but no key
// is asked for. The notice is recorded apart from the screen rows, and the speaker is left silent.
TEST(EndOfInput, AtAPromptEndsTheLineAndTheGameWithANotice) {
    Transcript t{"12"};
    EXPECT_EQ(t.run([] { ask_number("Select: "); }), 1);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"Select: 12"}));
    EXPECT_EQ(t.sim.screen.column(), 1);
    EXPECT_EQ(t.sim.screen.notices().size(), 1u);
    EXPECT_FALSE(t.sim.speaker.sounding());
}

using runtime::ParseStatus;

// The expected value is 32 bits wide, unlike the 16-bit answer of ask_number, and is 0 in the rows
// with a fault.
struct ParseCase {
    const char* entry;
    std::int32_t value;
    ParseStatus status;
};

class ParseInteger : public ::testing::TestWithParam<ParseCase> {};

// Kind and position are compared apart, so a failure tells a wrong kind of fault from a wrong
// place.
TEST_P(ParseInteger, ReadsBlanksOneSignAndDigits) {
    const auto& c = GetParam();
    const auto parsed = runtime::parse_integer(runtime::Text{c.entry});
    EXPECT_EQ(parsed.status.kind(), c.status.kind());
    EXPECT_EQ(parsed.status.position(), c.status.position());
    EXPECT_EQ(parsed.value, c.value);
}

// The first two are finished statuses; the other two are functions that still need the position of
// the fault, counted from 1.
constexpr auto number = ParseStatus::number();
constexpr auto nothing = ParseStatus::nothing();
constexpr auto missing_number = ParseStatus::missing_number;
constexpr auto invalid_character = ParseStatus::invalid_character;

// A lone sign reports the place after it: "   +  " has the sign at 4 and gives 5. 4294967297 is
// 2^32 + 1 and wraps to 1. 4294967295 wraps to -1, and its minus sign turns that into 1. The
// lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseInteger,
    ::testing::Values(
        ParseCase{"", 0, nothing}, ParseCase{"    ", 0, nothing}, ParseCase{"0", 0, number},
        ParseCase{" 1 2 3 ", 123, number}, ParseCase{"-", 0, missing_number(2)},
        ParseCase{"   +  ", 0, missing_number(5)}, ParseCase{"a", 0, invalid_character(1)},
        ParseCase{"12 a", 0, invalid_character(4)}, ParseCase{"2147483647", 2147483647, number},
        // The 32-bit accumulator wraps without a test for overflow.
        ParseCase{"2147483648", -2147483647 - 1, number}, ParseCase{"4294967297", 1, number},
        ParseCase{"-4294967295", 1, number}),
    [](const auto& info) { return typed_name(info.param.entry); });

// 18 Hz is the highest frequency ignored and 19 Hz the lowest that sounds. An ignored tone leaves
// the 440 Hz sounding; it does not stop it.
TEST(Tone, LowFrequenciesChangeNothingAndZeroOrBelowSilences) {
    Transcript t;
    t.run([] {
        runtime::tone(440);
        for (std::int16_t hz = 1; hz <= 18; ++hz)
            runtime::tone(hz);
        // Moves the clock, so a change made by one of the ignored tones would show at 0 ms, apart
        // from the ones that follow.
        runtime::pause(10);
        runtime::tone(19);
        runtime::tone(0);
        runtime::tone(500);
        runtime::tone(-3);
    });
    EXPECT_EQ(t.sim.speaker.changes(),
              (std::vector<std::string>{"440 Hz @0ms", "19 Hz @10ms", "off @10ms", "500 Hz @10ms",
                                        "off @10ms"}));
}

// An "off" at 100 ms would mean a gap between the notes; the speaker goes straight from 440 to 880
// Hz.
TEST(Tone, ASecondToneChangesPitchWithoutSilenceBetween) {
    Transcript t;
    t.run([] {
        runtime::tone(440);
        runtime::pause(100);
        runtime::tone(880);
        runtime::pause(100);
        runtime::quiet();
    });
    EXPECT_EQ(t.sim.speaker.changes(),
              (std::vector<std::string>{"440 Hz @0ms", "880 Hz @100ms", "off @200ms"}));
}

TEST(Pause, ZeroOrBelowReturnsAtOnce) {
    Transcript t;
    t.run([] {
        runtime::pause(0);
        runtime::pause(-5);
        // The lowest 16-bit value, which would become a long wait if its sign were lost.
        runtime::pause(-32768);
    });
    EXPECT_EQ(t.sim.clock.now().count(), 0);
    // Called outside run, yet it moves the clock of t. The longest pause takes no real time,
    // because the clock is simulated.
    runtime::pause(32767);
    EXPECT_EQ(t.sim.clock.now().count(), 32767);
}

} // namespace
} // namespace ostavel::testing
