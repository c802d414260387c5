#include "devices/terminal/terminal_display.h"

#include "devices/box_characters.h"

#include <algorithm>
#include <string_view>

namespace ostavel::devices {

namespace {

std::string control_sequence(int count, char final_byte) {
    return "\x1b[" + std::to_string(count) + final_byte;
}

} // namespace

TerminalDisplay::TerminalDisplay(const DisplaySettings& settings)
    : fd_(settings.fd), terminal_(settings.terminal), dumb_(settings.dumb),
      encoding_(settings.encoding), notice_fd_(settings.notice_fd),
      cursor_(settings.width, settings.height, settings.row) {
    cursor_.move_to(settings.column, cursor_.row());
    row_end_ = cursor_.column();
}

void TerminalDisplay::write(std::string_view bytes) {
    follow_resize();
    std::string out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        const bool fills_row = byte != '\n' && byte != '\r' && cursor_.column() == cursor_.width();
        append_character(out, byte);
        if (cursor_.advance(byte) == CursorModel::Step::stayed_on_row)
            row_end_ = std::max(row_end_, cursor_.column());
        else
            row_end_ = cursor_.column();
        if (fills_row && terminal_)
            out += "\r\n";
    }
    write_screen(fd_, out, notice_fd_);
}

void TerminalDisplay::append_character(std::string& out, std::uint8_t byte) const {
    if (byte < 0x80 || encoding_ == Encoding::cp437) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    const auto* box = box_character(byte);
    // The game writes no other character above 127; one would still take its one column.
    if (box == nullptr)
        out.push_back('?');
    else if (encoding_ == Encoding::utf8)
        out += box->utf8;
    else
        out.push_back(box->ascii);
}

int TerminalDisplay::column() const {
    return cursor_.column();
}

int TerminalDisplay::row() const {
    return cursor_.row();
}

int TerminalDisplay::width() const {
    return cursor_.width();
}

int TerminalDisplay::height() const {
    return cursor_.height();
}

void TerminalDisplay::move_cursor(int column, int row) {
    follow_resize();
    if (column < 1 || column > cursor_.width() || row < 1 || row > cursor_.height())
        return;
    if (column == cursor_.column() && row == cursor_.row())
        return;
    if (terminal_ && dumb_) {
        move_on_dumb_terminal(column, row);
        return;
    }
    if (row != cursor_.row())
        row_end_ = column;
    if (terminal_) {
        std::string moves;
        if (row < cursor_.row())
            moves += control_sequence(cursor_.row() - row, 'A');
        else if (row > cursor_.row())
            moves += control_sequence(row - cursor_.row(), 'B');
        moves += '\r';
        if (column > 1)
            moves += control_sequence(column - 1, 'C');
        write_screen(fd_, moves, notice_fd_);
    }
    cursor_.move_to(column, row);
}

void TerminalDisplay::move_on_dumb_terminal(int column, int row) {
    // The cursor stays where it is when a dumb terminal cannot take it there.
    if (row != cursor_.row() || column > cursor_.column())
        return;
    write_screen(fd_, std::string(static_cast<std::size_t>(cursor_.column() - column), '\b'),
                 notice_fd_);
    cursor_.move_to(column, row);
}

void TerminalDisplay::clear_to_end_of_line() {
    follow_resize();
    const int cleared = std::max(row_end_ - cursor_.column(), 0);
    row_end_ = cursor_.column();
    if (!terminal_)
        return;
    if (!dumb_) {
        write_screen(fd_, "\x1b[K", notice_fd_);
        return;
    }
    const auto count = static_cast<std::size_t>(cleared);
    write_screen(fd_, std::string(count, ' ') + std::string(count, '\b'), notice_fd_);
}

void TerminalDisplay::notice(std::string_view line) {
    // A notice that cannot be shown is no reason to end the game differently.
    write_all(notice_fd_, std::string(line) + '\n');
}

void TerminalDisplay::end_on_fresh_line() {
    if (cursor_.column() != 1)
        write("\n");
}

void TerminalDisplay::follow_resize() {
    if (!terminal_ || !window_resized())
        return;
    if (const auto size = window_size(fd_))
        cursor_.resize(size->width, size->height);
}

} // namespace ostavel::devices
