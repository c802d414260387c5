#include "devices/terminal/terminal_display.h"

#include "devices/box_characters.h"

#include <algorithm>
#include <string_view>

namespace ostavel::devices {

namespace {

std::string control_sequence(int count, char final_byte) {
    return "\x1b[" + std::to_string(count) + final_byte;
}

// Marks the display busy for as long as it lives, and gives the mark back as it found it.
class Busy {
public:
    explicit Busy(bool& busy) : busy_(busy), was_(busy) { busy_ = true; }
    ~Busy() { busy_ = was_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& busy_;
    bool was_;
};

} // namespace

TerminalDisplay::TerminalDisplay(const DisplaySettings& settings)
    : fd_(settings.fd), terminal_(settings.terminal), dumb_(settings.dumb),
      encoding_(settings.encoding), notice_fd_(settings.notice_fd),
      cursor_(settings.width, settings.height, settings.row) {
    cursor_.move_to(settings.column, cursor_.row());
    // What stands before the cursor at the start is not the game's.
    line_.assign(static_cast<std::size_t>(cursor_.column() - 1), ' ');
    line_at_ = line_.size();
}

void TerminalDisplay::write(std::string_view bytes) {
    catch_up();
    std::string out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        const bool fills_row = byte != '\n' && byte != '\r' && cursor_.column() == cursor_.width();
        append_character(out, byte);
        note_in_line(byte);
        cursor_.advance(byte);
        if (fills_row && terminal_)
            out += "\r\n";
    }
    put(out);
}

void TerminalDisplay::put(std::string_view bytes) {
    // The cursor is followed over these bytes already; while the screen has yet to take them,
    // the keyboard's looks must not ask the terminal where its cursor is.
    const Busy busy{busy_};
    write_screen(fd_, bytes, notice_fd_, while_blocked_);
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
    catch_up();
    if (column < 1 || column > cursor_.width() || row < 1 || row > cursor_.height())
        return;
    if (column == cursor_.column() && row == cursor_.row())
        return;
    if (terminal_ && dumb_) {
        move_on_dumb_terminal(column, row);
        return;
    }
    note_move_in_line(column, row);
    if (terminal_) {
        std::string moves;
        if (row < cursor_.row())
            moves += control_sequence(cursor_.row() - row, 'A');
        else if (row > cursor_.row())
            moves += control_sequence(row - cursor_.row(), 'B');
        moves += '\r';
        if (column > 1)
            moves += control_sequence(column - 1, 'C');
        put(moves);
    }
    cursor_.move_to(column, row);
}

void TerminalDisplay::move_on_dumb_terminal(int column, int row) {
    // The cursor stays where it is when a dumb terminal cannot take it there.
    if (row != cursor_.row() || column > cursor_.column())
        return;
    note_move_in_line(column, row);
    put(std::string(static_cast<std::size_t>(cursor_.column() - column), '\b'));
    cursor_.move_to(column, row);
}

void TerminalDisplay::clear_to_end_of_line() {
    catch_up();
    const std::size_t cleared = note_clear_in_line();
    if (!terminal_)
        return;
    if (!dumb_) {
        put("\x1b[K");
        return;
    }
    put(std::string(cleared, ' ') + std::string(cleared, '\b'));
}

void TerminalDisplay::notice(std::string_view line) {
    // A notice that cannot be shown is no reason to end the game differently.
    write_all(notice_fd_, std::string(line) + '\n');
}

void TerminalDisplay::end_on_fresh_line() {
    if (cursor_.column() != 1)
        write("\n");
}

void TerminalDisplay::catch_up() {
    // Drawing the line again writes, and asking where the cursor is reads keys: neither looks
    // again while it is under way, nor does a write the screen has yet to take.
    if (!terminal_ || busy_)
        return;
    const Busy busy{busy_};
    const CursorPosition before{cursor_.row(), cursor_.column()};
    const int old_width = cursor_.width();
    const bool resized = window_resized() && take_new_size();
    if (continued_after_stop())
        draw_line_again();
    else if (resized)
        place_cursor_after_resize(before, old_width);
}

bool TerminalDisplay::take_new_size() {
    const auto size = window_size(fd_);
    if (!size || (size->width == cursor_.width() && size->height == cursor_.height()))
        return false;
    cursor_.resize(size->width, size->height);
    return true;
}

void TerminalDisplay::place_cursor_after_resize(CursorPosition before, int old_width) {
    if (const auto position = locate()) {
        cursor_.move_to(position->column, position->row);
        return;
    }
    // As a terminal that reflows its rows (most do) has moved it: a row cut narrower goes on
    // over the rows below it. The game ended every row it filled, so no row joins the next when
    // the window grows wider.
    const int width = cursor_.width();
    if (width >= old_width)
        return;
    const int cells_before = before.column - 1;
    cursor_.move_to(cells_before % width + 1,
                    std::min(before.row + cells_before / width, cursor_.height()));
}

void TerminalDisplay::draw_line_again() {
    const std::string line = line_;
    const std::size_t at = line_at_;
    // A fresh row: the cursor's own when it stands at its start, the next one otherwise. Where
    // the terminal does not say, the shell's lines have most likely left it on the bottom row.
    const auto position = locate();
    if (position)
        cursor_.move_to(position->column, position->row);
    else
        cursor_.move_to(cursor_.column(), cursor_.height());
    if (!position || position->column != 1) {
        write("\n");
    } else {
        line_.clear();
        line_at_ = 0;
    }
    write(line);
    clear_to_end_of_line();
    // Back to where the cursor stood in the line, counted from where the line now ends.
    const long width = cursor_.width();
    const long cell = (cursor_.row() - 1) * width + cursor_.column() - 1 -
                      (static_cast<long>(line.size()) - static_cast<long>(at));
    if (cell >= 0)
        move_cursor(static_cast<int>(cell % width) + 1, static_cast<int>(cell / width) + 1);
}

std::optional<CursorPosition> TerminalDisplay::locate() {
    if (!locate_)
        return std::nullopt;
    const auto position = locate_();
    // Every question to a terminal that does not answer would hold the game up for as long as
    // the answer is waited for.
    if (!position) {
        locate_ = nullptr;
        return std::nullopt;
    }
    return CursorPosition{std::clamp(position->row, 1, cursor_.height()),
                          std::clamp(position->column, 1, cursor_.width())};
}

void TerminalDisplay::note_in_line(std::uint8_t byte) {
    if (byte == '\n') {
        line_.clear();
        line_at_ = 0;
        return;
    }
    if (byte == '\r') {
        line_at_ -= std::min(line_at_, static_cast<std::size_t>(cursor_.column() - 1));
        return;
    }
    if (line_at_ >= line_.size())
        line_.resize(line_at_ + 1, ' ');
    line_[line_at_++] = static_cast<char>(byte);
}

void TerminalDisplay::note_move_in_line(int column, int row) {
    const long cell = static_cast<long>(line_at_) +
                      static_cast<long>(row - cursor_.row()) * cursor_.width() +
                      (column - cursor_.column());
    if (cell >= 0) {
        line_at_ = static_cast<std::size_t>(cell);
        return;
    }
    // Above the line's first row: what stands on the row moved to is not known.
    line_.assign(static_cast<std::size_t>(column - 1), ' ');
    line_at_ = line_.size();
}

std::size_t TerminalDisplay::note_clear_in_line() {
    const std::size_t row_end =
        line_at_ + static_cast<std::size_t>(cursor_.width() - cursor_.column()) + 1;
    const std::size_t written_end = std::min(row_end, line_.size());
    const std::size_t cleared = written_end > line_at_ ? written_end - line_at_ : 0;
    if (row_end >= line_.size())
        line_.resize(std::min(line_at_, line_.size()));
    else
        std::fill(line_.begin() + static_cast<long>(line_at_),
                  line_.begin() + static_cast<long>(row_end), ' ');
    return cleared;
}

} // namespace ostavel::devices
