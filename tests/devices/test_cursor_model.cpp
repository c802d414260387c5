/*
 * Checks where the cursor lands as characters, moves and resizes change it, with rows and columns
 * counted from 1. Each case builds a fresh cursor in column 1 of the row given as the third
 * argument, and the Step that advance returns tells whether the cursor stayed on its row, went to
 * the next or scrolled the screen.
 */
#include "devices/cursor_model.h"

#include <gtest/gtest.h>

namespace ostavel::devices {
namespace {

using Step = CursorModel::Step;

TEST(CursorModel, ACharacterInTheLastColumnMovesToTheNextRow) {
    CursorModel cursor{80, 25, 1};
    for (int i = 0; i < 79; ++i)
        EXPECT_EQ(cursor.advance('x'), Step::stayed_on_row);
    EXPECT_EQ(cursor.column(), 80);
    EXPECT_EQ(cursor.advance('x'), Step::next_row);
    EXPECT_EQ(cursor.column(), 1);
    EXPECT_EQ(cursor.row(), 2);
}

TEST(CursorModel, TheBottomRowScrollsInsteadOfMovingDown) {
    CursorModel cursor{80, 25, 25};
    EXPECT_EQ(cursor.advance('\n'), Step::scrolled);
    EXPECT_EQ(cursor.row(), 25);
    for (int i = 0; i < 79; ++i)
        cursor.advance('y');
    EXPECT_EQ(cursor.advance('y'), Step::scrolled);
    EXPECT_EQ(cursor.column(), 1);
}

TEST(CursorModel, LineEndAndCarriageReturn) {
    CursorModel cursor{80, 25, 3};
    cursor.advance('a');
    cursor.advance('\r');
    EXPECT_EQ(cursor.column(), 1);
    EXPECT_EQ(cursor.row(), 3);
    cursor.advance('a');
    EXPECT_EQ(cursor.advance('\n'), Step::next_row);
    EXPECT_EQ(cursor.column(), 1);
    EXPECT_EQ(cursor.row(), 4);
}

TEST(CursorModel, MovesOffTheScreenAreIgnored) {
    CursorModel cursor{80, 25, 5};
    cursor.move_to(10, 6);
    EXPECT_EQ(cursor.column(), 10);
    EXPECT_EQ(cursor.row(), 6);
    // Each target lies just past one edge: 0 and 81 for the column, 0 and 26 for the row.
    for (const auto& [column, row] : {std::pair{0, 6}, {81, 6}, {10, 0}, {10, 26}}) {
        cursor.move_to(column, row);
        EXPECT_EQ(cursor.column(), 10);
        EXPECT_EQ(cursor.row(), 6);
    }
}

TEST(CursorModel, ASmallerScreenKeepsTheCursorOnIt) {
    CursorModel cursor{80, 25, 25};
    // 70 characters from column 1 leave the cursor in column 71, so both column and row have to be
    // pulled in.
    for (int i = 0; i < 70; ++i)
        cursor.advance('z');
    cursor.resize(40, 10);
    EXPECT_EQ(cursor.column(), 40);
    EXPECT_EQ(cursor.row(), 10);
}

} // namespace
} // namespace ostavel::devices
