#pragma once

#include <cstdint>

namespace ostavel::devices {

// Follows the cursor over what is written, by the DOS rules: a character in the last column moves
// the cursor to column 1 of the next row, a line end goes to column 1 of the next row, carriage
// return to column 1 of the same row, and the bottom row scrolls instead of moving down.
class CursorModel {
public:
    enum class Step { stayed_on_row, next_row, scrolled };

    CursorModel(int width, int height, int row);

    int column() const { return column_; }
    int row() const { return row_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Moves the cursor over one written byte and says how its row changed.
    Step advance(std::uint8_t byte);
    // Ignored when the position is off the screen.
    void move_to(int column, int row);
    // A new screen size keeps the cursor on the screen.
    void resize(int width, int height);

private:
    Step next_row();

    int width_;
    int height_;
    int column_ = 1;
    int row_;
};

} // namespace ostavel::devices
