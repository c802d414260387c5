/*
 * Keeps a cursor position that stays on a screen of at least one column and row, whether bytes are
 * written, the cursor is moved or the size changes.
 */
#include "devices/cursor_model.h"

#include <algorithm>

namespace ostavel::devices {

// The clamp can read height_ because the class declares it before row_.
CursorModel::CursorModel(int width, int height, int row)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), row_(std::clamp(row, 1, height_)) {}

CursorModel::Step CursorModel::advance(std::uint8_t byte) {
    if (byte == '\n') {
        column_ = 1;
        return next_row();
    }
    if (byte == '\r') {
        column_ = 1;
        return Step::stayed_on_row;
    }
    if (column_ < width_) {
        ++column_;
        return Step::stayed_on_row;
    }
    // At width 80, the byte written in column 80 wraps at once, not the one after it.
    column_ = 1;
    return next_row();
}

CursorModel::Step CursorModel::next_row() {
    if (row_ < height_) {
        ++row_;
        return Step::next_row;
    }
    return Step::scrolled;
}

void CursorModel::move_to(int column, int row) {
    if (column < 1 || column > width_ || row < 1 || row > height_)
        return;
    column_ = column;
    row_ = row;
}

void CursorModel::resize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    // Cut to the new size set above: row 25 becomes 20 when the height shrinks to 20.
    column_ = std::min(column_, width_);
    row_ = std::min(row_, height_);
}

} // namespace ostavel::devices
