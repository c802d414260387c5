/*
 * Drives the simulated devices directly and compares what they recorded. A ScreenModel is built on
 * a Journal, and a SpeakerLog sharing that Journal puts its events in one sequence with the text.
 * The ScriptedKeyboard works without one.
 */
#include "devices/simulated/simulated.h"

#include <gtest/gtest.h>

namespace ostavel::devices {
namespace {

TEST(ScreenModel, KeepsWrittenBlanksAndDropsClearedCells) {
    Journal journal;
    ScreenModel screen{journal};
    screen.write("Prompt:  ");
    screen.write("\n");
    screen.write("abcdef");
    // Columns and rows count from 1: this is the 'c', and clearing takes the cursor's own cell
    // too, leaving "ab".
    screen.move_cursor(3, 2);
    screen.clear_to_end_of_line();
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"Prompt:  ", "ab"}));
    EXPECT_EQ(screen.column(), 3);
}

TEST(ScreenModel, ScrolledRowsAreKeptInOrder) {
    Journal journal;
    ScreenModel screen{journal, 80, 3, 1};
    for (const char* line : {"one\n", "two\n", "three\n", "four\n", "five"})
        screen.write(line);
    // Five lines on three rows push two off the top; lines() still has them, visible_rows() does
    // not.
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(screen.visible_rows(), (std::vector<std::string>{"three", "four", "five"}));
}

TEST(ScreenModel, AFullRowLeavesTheCursorOnTheNextRow) {
    Journal journal;
    ScreenModel screen{journal};
    screen.write(std::string(80, 'w'));
    // The 80th 'w' has already wrapped the cursor, so this ends an empty second row.
    screen.write("\n");
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{std::string(80, 'w'), ""}))
        << "a line end after the last column leaves an empty row, as on the DOS screen";
}

TEST(ScreenModel, BoxDrawingBytesReadAsUtf8) {
    Journal journal;
    ScreenModel screen{journal};
    screen.write("\xC0\xC4\xC4[x]\xC4\xC4\xD9\xB0");
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"└──[x]──┘?"}));
}

TEST(Journal, CutsALineWhereAnEventFalls) {
    Journal journal;
    ScreenModel screen{journal};
    SpeakerLog speaker{journal};
    screen.write("abc");
    speaker.sound(1000);
    // The tone has closed "abc", so the first line end finishes "def" and the second adds the
    // empty entry.
    screen.write("def\n\n");
    speaker.silence();
    screen.write("g");
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"abc", "[tone 1000 Hz]", "def", "", "[quiet]", "g"}));
}

TEST(ScriptedKeyboard, KeysTypedLaterAreNotYetAvailable) {
    ScriptedKeyboard keyboard;
    keyboard.type_ahead("a");
    keyboard.type(left_arrow);
    EXPECT_TRUE(keyboard.key_available());
    EXPECT_EQ(keyboard.read_key(), 'a');
    EXPECT_FALSE(keyboard.key_available()) << "typed only when the game waits";
    // One wait releases the arrow's whole pair, 0 and then 75.
    EXPECT_TRUE(keyboard.wait_for_key());
    EXPECT_EQ(keyboard.read_key(), 0);
    EXPECT_TRUE(keyboard.key_available()) << "the scan code comes with its 0";
    EXPECT_EQ(keyboard.read_key(), 75);
    // With every key used up, waiting returns false instead of blocking.
    EXPECT_FALSE(keyboard.wait_for_key());
    EXPECT_EQ(keyboard.read_key(), std::nullopt);
}

} // namespace
} // namespace ostavel::devices
