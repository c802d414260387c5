#pragma once

#include "devices/cursor_model.h"
#include "devices/devices.h"
#include "devices/terminal/screen_output.h"

#include <string>

namespace ostavel::devices {

struct DisplaySettings {
    int fd = 1;
    // Moves, clears and the line end after a full row go out only to a terminal; a file gets
    // the text alone.
    bool terminal = false;
    // A dumb terminal (TERM=dumb, as an editor's shell window has) takes no control sequences:
    // the cursor goes left by backspaces, a row's end is cleared by writing blanks over what the
    // game wrote there, and no other move can be made.
    bool dumb = false;
    Encoding encoding = Encoding::ascii;
    int width = 80;
    int height = 25;
    // Where the cursor stands at the start: the bottom row, unless the terminal said.
    int row = 25;
    int column = 1;
    int notice_fd = 2;
};

// Standard output as the DOS text screen. The cursor is followed over what is written; on a
// terminal a full row is ended at once, so the terminal's cursor really stands at the start of
// the next row (a VT100 would otherwise hold the wrap back, and a line end that follows would
// not leave the empty row the DOS screen leaves). Moves are relative to where the cursor is, so
// they stay right when the terminal never said on which row it started.
class TerminalDisplay final : public Display {
public:
    explicit TerminalDisplay(const DisplaySettings& settings);

    void write(std::string_view bytes) override;
    int column() const override;
    int row() const override;
    int width() const override;
    int height() const override;
    void move_cursor(int column, int row) override;
    void clear_to_end_of_line() override;
    void notice(std::string_view line) override;

    // Leaves the cursor at the start of a row, for the shell's prompt.
    void end_on_fresh_line();

private:
    // A resized window changes the screen under the cursor. Each write, move and clear takes
    // the new size on its way in; the getters tell the screen as the last of them left it.
    void follow_resize();
    void append_character(std::string& out, std::uint8_t byte) const;
    void move_on_dumb_terminal(int column, int row);

    int fd_;
    bool terminal_;
    bool dumb_;
    Encoding encoding_;
    int notice_fd_;
    CursorModel cursor_;
    // The column after the last character written on the cursor's row, as far as it is known.
    int row_end_;
};

} // namespace ostavel::devices
