/*
 * Feeds terminal bytes to a KeyDecoder and compares the DOS key codes that come out, where an
 * extended key is a 0 followed by a second code. Bytes go in one at a time through feed and
 * finished keys are drained through take_key, while a partial sequence stays inside the decoder
 * between the two. A table covers the byte sequences, both whole and split in two. Separate tests
 * cover what needs more than the bytes: the Esc timeout, the end of input, the erase character and
 * the awaited cursor report.
 */
#include "devices/terminal/terminal.h"
#include "devices/vt/key_decoder.h"
#include "testing/preconditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace ostavel::devices {
namespace {

using Keys = std::vector<int>;

// has_key must be asked before each take_key, which requires a waiting key. An unfinished sequence
// yields nothing here and stays in the decoder for later bytes.
Keys take_all(KeyDecoder& decoder) {
    Keys keys;
    while (decoder.has_key())
        keys.push_back(decoder.take_key());
    return keys;
}

Keys decode(std::string_view bytes, std::uint8_t erase = 127) {
    KeyDecoder decoder{erase};
    for (const char c : bytes)
        decoder.feed(static_cast<std::uint8_t>(c));
    return take_all(decoder);
}

struct Case {
    const char* name;
    // A std::string rather than a C string, because one case holds a NUL byte and needs its length
    // given.
    std::string bytes;
    Keys keys;
};

// The pair 0, 255 stands for a key sequence that gets no code of its own, so Alt and x does not
// come out as Esc and then x. CR takes a directly following LF with it: CR LF LF gives 13, 13, and
// so does LF CR, where nothing is joined. The literal with \xff is broken before its b because a
// hex escape would otherwise take in the next hex digit.
const std::vector<Case> cases = {
    {"printable characters as themselves", "a1 ~Z", {'a', '1', ' ', '~', 'Z'}},
    {"CR is Enter", "\r", {13}},
    {"LF is Enter", "\n", {13}},
    {"CR LF is one Enter", "7\r\n8", {'7', 13, '8'}},
    {"two CRs are two Enters", "\r\r", {13, 13}},
    {"LF CR is two Enters", "\n\r", {13, 13}},
    {"CR LF LF is two Enters", "\r\n\n", {13, 13}},
    {"DEL is Backspace", "\x7f", {8}},
    {"Ctrl-H is Backspace", "\b", {8}},
    {"Ctrl-C", "\x03", {3}},
    {"Tab, Ctrl-Z and Ctrl-\\ as themselves", "\t\x1a\x1c", {9, 26, 28}},
    {"NUL is no key", std::string("a\0b", 3), {'a', 'b'}},
    {"bytes above 127 are no key",
     "a\xc3\xa9\x80\xff"
     "b",
     {'a', 'b'}},
    {"Left arrow", "\x1b[D", {0, 75}},
    {"Left arrow in cursor-key mode", "\x1bOD", {0, 75}},
    {"Right arrow", "\x1b[C", {0, 77}},
    {"Right arrow in cursor-key mode", "\x1bOC", {0, 77}},
    {"Up arrow", "\x1b[A", {0, 72}},
    {"Down arrow", "\x1bOB", {0, 80}},
    {"Home", "\x1b[H", {0, 71}},
    {"Home as a VT220 key", "\x1b[1~", {0, 71}},
    {"End", "\x1b[4~", {0, 79}},
    {"Delete", "\x1b[3~", {0, 83}},
    {"F1", "\x1bOP", {0, 59}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F12", "\x1b[24~", {0, 134}},
    {"F1 on the Linux console", "\x1b[[A", {0, 59}},
    {"Ctrl-Left", "\x1b[1;5D", {0, 115}},
    {"Ctrl-Right", "\x1b[1;5C", {0, 116}},
    {"Shift-Left is no Left arrow", "\x1b[1;2D", {0, 255}},
    {"Ctrl-Delete", "\x1b[3;5~", {0, 255}},
    {"an unknown final byte", "\x1b[5z", {0, 255}},
    {"a sequence with an intermediate byte", "\x1b[2 q", {0, 255}},
    {"Alt and a letter",
     "\x1b"
     "x",
     {0, 255}},
    {"Alt and Backspace", "\x1b\x7f", {0, 255}},
    {"Alt and Left arrow (ESC ESC [ D)", "\x1b\x1b[D", {0, 255}},
    {"Esc and then Enter", "\x1b\r", {27, 13}},
    {"bracketed paste: only the text is typed", "\x1b[200~12\x1b[201~", {'1', '2'}},
    {"an OSC string ended by BEL",
     "\x1b]0;a title\x07"
     "a",
     {'a'}},
    {"an OSC string ended by ST", "\x1b]11;rgb:00/00/00\x1b\\b", {'b'}},
    {"a DCS string", "\x1bP1$r0m\x1b\\c", {'c'}},
    {"a string cut short by a new sequence", "\x1b]0;x\x1b[D", {0, 75}},
    {"an old-style mouse report", "\x1b[M !!z", {'z'}},
    {"an SGR mouse report", "\x1b[<0;10;5Mz", {'z'}},
    {"a focus report", "\x1b[Iz", {'z'}},
    {"Enter cuts a sequence short", "\x1b[12\r", {13}},
    {"Ctrl-C cuts a string short", "\x1b]0;ab\x03", {3}},
    {"ESC starts over inside a sequence", "\x1b[1\x1b[D", {0, 75}},
    {"CAN cancels a sequence",
     "\x1b[1\x18"
     "a",
     {'a'}},
    {"DEL inside a sequence is dropped",
     "\x1b[\x7f"
     "D",
     {0, 75}},
    {"keypad keys in application mode", "\x1bOp\x1bOy\x1bOm\x1bOX", {'0', '9', '-', '='}},
    {"keypad Enter in application mode", "\x1bOM", {13}},
    {"an overlong sequence is taken whole",
     "\x1b[" + std::string(100, '1') + "D" + "a",
     {0, 255, 'a'}},
};

class DecoderCase : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderCase, DecodesToDosKeys) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().keys);
}

// However the bytes are split across reads, no key appears early or extra: after every prefix
// the keys so far are the first keys of the whole.
TEST_P(DecoderCase, SplitAnywhereDecodesTheSame) {
    const auto& bytes = GetParam().bytes;
    const auto& expected = GetParam().keys;
    // Splits at 0 and at the full size are included, so either side may be empty. For 7 CR LF 8,
    // Enter may already be taken after the CR, and the LF that follows must still add no second
    // one.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        KeyDecoder decoder;
        for (std::size_t i = 0; i < split; ++i)
            decoder.feed(static_cast<std::uint8_t>(bytes[i]));
        const Keys first = take_all(decoder);
        // Has to stop the test when it fails, because std::equal below would read past the end of
        // expected if first were longer.
        ASSERT_LE(first.size(), expected.size()) << "split at " << split;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()))
            << "split at " << split;
        for (std::size_t i = split; i < bytes.size(); ++i)
            decoder.feed(static_cast<std::uint8_t>(bytes[i]));
        Keys all = first;
        const Keys rest = take_all(decoder);
        all.insert(all.end(), rest.begin(), rest.end());
        EXPECT_EQ(all, expected) << "split at " << split;
    }
}

// gtest test names allow only letters, digits and underscores, so Ctrl-C becomes Ctrl_C. Case
// names must still differ from each other after this change.
INSTANTIATE_TEST_SUITE_P(Bytes, DecoderCase, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(KeyDecoder, LoneEscapeIsTheEscKeyOnlyOnceItsWaitIsOver) {
    KeyDecoder decoder;
    decoder.feed(0x1b);
    EXPECT_TRUE(decoder.awaiting_escape());
    EXPECT_FALSE(decoder.has_key());
    // The caller reports that the wait is over; until then the Esc is held back, as a sequence may
    // follow.
    decoder.escape_timed_out();
    EXPECT_FALSE(decoder.awaiting_escape());
    // What comes after the wait is typed as itself.
    for (const char c : std::string("[D"))
        decoder.feed(static_cast<std::uint8_t>(c));
    EXPECT_EQ(take_all(decoder), (Keys{27, '[', 'D'}));
}

TEST(KeyDecoder, EscapeTwiceWithNothingAfterIsOneEsc) {
    KeyDecoder decoder;
    decoder.feed(0x1b);
    decoder.feed(0x1b);
    EXPECT_TRUE(decoder.awaiting_escape());
    decoder.escape_timed_out();
    EXPECT_EQ(take_all(decoder), (Keys{27}));
}

TEST(KeyDecoder, OnlyAnEscapeTimesOutNotASequenceUnderWay) {
    KeyDecoder decoder;
    decoder.feed(0x1b);
    decoder.feed('[');
    EXPECT_FALSE(decoder.awaiting_escape());
    // With a sequence begun this has no effect, so a late timer can't lose the bytes already read:
    // D still completes the Left arrow.
    decoder.escape_timed_out();
    decoder.feed('D');
    EXPECT_EQ(take_all(decoder), (Keys{0, 75}));
}

TEST(KeyDecoder, EndOfInputMakesALoneEscTheEscKeyAndDropsAHalfSequence) {
    KeyDecoder lone;
    lone.feed(0x1b);
    lone.input_ended();
    EXPECT_EQ(take_all(lone), (Keys{27}));

    KeyDecoder half;
    for (const char c : std::string("a\x1b[1;"))
        half.feed(static_cast<std::uint8_t>(c));
    // The a was complete before the end and is kept; the unfinished bytes after it give neither an
    // Esc nor text.
    half.input_ended();
    EXPECT_EQ(take_all(half), (Keys{'a'}));
}

TEST(KeyDecoder, TheTerminalsEraseCharacterIsBackspace) {
    EXPECT_EQ(decode("\x15", 0x15), (Keys{8}));
    // An erase character that is a key of its own, or printable, stays what it is.
    EXPECT_EQ(decode("\x03", 0x03), (Keys{3}));
    EXPECT_EQ(decode("\r", 0x0d), (Keys{13}));
    EXPECT_EQ(decode("#", '#'), (Keys{'#'}));
    // With no erase character (disabled: 0), DEL and Ctrl-H still erase.
    EXPECT_EQ(decode("\x7f\b", 0), (Keys{8, 8}));
}

TEST(KeyDecoder, CursorPositionReportIsTakenAsAReplyAmongKeys) {
    KeyDecoder decoder;
    // Has to come before the reply arrives, and holds for one report: the same bytes sent again
    // decode as 0, 255.
    decoder.expect_position_report();
    for (const char c : std::string("a\x1b[12;5Rb"))
        decoder.feed(static_cast<std::uint8_t>(c));
    EXPECT_EQ(decoder.take_position_report(), std::optional<std::string>{"12;5"});
    EXPECT_EQ(take_all(decoder), (Keys{'a', 'b'}));
    // Only the one reply: a later report is an extended key the editor ignores.
    for (const char c : std::string("\x1b[12;5R"))
        decoder.feed(static_cast<std::uint8_t>(c));
    EXPECT_EQ(decoder.take_position_report(), std::nullopt);
    EXPECT_EQ(take_all(decoder), (Keys{0, 255}));
}

TEST(KeyDecoder, InterruptWaitingSeesOnlyCtrlC) {
    auto waiting = [](std::string_view bytes) {
        KeyDecoder decoder;
        for (const char c : bytes)
            decoder.feed(static_cast<std::uint8_t>(c));
        // Asked without taking a key, so Ctrl-C is found behind unread ones, such as the a and b
        // ahead of it.
        return decoder.interrupt_waiting();
    };
    EXPECT_TRUE(waiting("ab\x03"));
    EXPECT_TRUE(waiting("\x1b[D\x03"));
    EXPECT_FALSE(waiting("ab\r"));
    EXPECT_FALSE(waiting("\x1b[D\x1b[1;5C\x1b[24~\x1bx"));
}

// A broken caller stops the program at once instead of reading a key that is not there.
TEST(PreconditionsDeathTest, AKeyIsTakenOnlyWhenOneWaits) {
    if (!ostavel::testing::preconditions_checked)
        GTEST_SKIP() << "this build does not check preconditions";
    KeyDecoder decoder;
    // EXPECT_DEATH runs the call in a child process, so this decoder lives on and is used again
    // below.
    EXPECT_DEATH(decoder.take_key(), "has_key\\(\\)");
    // A lone Esc still waits to learn whether a sequence follows: no key yet.
    decoder.feed(0x1b);
    EXPECT_DEATH(decoder.take_key(), "has_key\\(\\)");
}

TEST(PositionReport, ReadsRowAndColumn) {
    const auto position = parse_position_report("12;5");
    ASSERT_TRUE(position);
    EXPECT_EQ(position->row, 12);
    EXPECT_EQ(position->column, 5);
    // Rows and columns count from 1, so a 0 in either place is refused, as are a missing or third
    // number, a sign, a space and a value too large for a 32-bit int.
    for (const char* garbage : {"", "12", ";", "12;", ";5", "a;b", "0;1", "1;0", "12;5;7",
                                "99999999999;1", "-1;1", "1 ;1"})
        EXPECT_FALSE(parse_position_report(garbage)) << '"' << garbage << '"';
}

} // namespace
} // namespace ostavel::devices
