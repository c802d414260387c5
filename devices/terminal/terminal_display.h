#pragma once

#include "devices/cursor_model.h"
#include "devices/devices.h"
#include "devices/terminal/screen_output.h"

#include <functional>
#include <optional>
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

// Where the terminal's cursor stands now, as the terminal says; nothing when it does not say.
using CursorLocator = std::function<std::optional<CursorPosition>()>;

// Standard output as the DOS text screen. The cursor is followed over what is written; on a
// terminal a full row is ended at once, so the terminal's cursor really stands at the start of
// the next row (a VT100 would otherwise hold the wrap back, and a line end that follows would
// not leave the empty row the DOS screen leaves). Moves are relative to where the cursor is, so
// they stay right when the terminal never said on which row it started.
//
// A terminal's screen can change under the game: a resized window reflows its rows, and a
// program stopped and continued finds the shell's lines on it. The display takes stock of both
// (catch_up) on the way into each write, move and clear, and whenever the keyboard is about to
// hand over a key or has been woken by a signal. After a resize it asks the terminal where the
// cursor now stands, or, when the terminal does not say, works out where the reflow of the
// cursor's row has put it; after a stop it draws the line it was writing (a prompt and the entry
// typed so far) again on a fresh row, where the game's cursor then is. The getters tell the
// screen as the last of these left it.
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

    // How to ask the terminal where its cursor stands; by default it is not asked. A terminal
    // that once does not answer is not asked again.
    void locate_cursor_with(CursorLocator locate) { locate_ = std::move(locate); }
    // What a write does while the screen takes nothing; by default it waits.
    void while_blocked(WhileScreenBlocked wait) { while_blocked_ = std::move(wait); }
    // Takes stock of a new window size and of a stop since the display last looked.
    void catch_up();

private:
    void put(std::string_view bytes);
    void append_character(std::string& out, std::uint8_t byte) const;
    void move_on_dumb_terminal(int column, int row);

    bool take_new_size();
    void place_cursor_after_resize(CursorPosition before, int old_width);
    void draw_line_again();
    std::optional<CursorPosition> locate();

    // The line the cursor is on, as the game wrote it since its last line end.
    void note_in_line(std::uint8_t byte);
    void note_move_in_line(int column, int row);
    // The cells from the cursor to the end of its row are blank; how many of them held
    // something the game wrote.
    std::size_t note_clear_in_line();

    int fd_;
    bool terminal_;
    bool dumb_;
    Encoding encoding_;
    int notice_fd_;
    CursorModel cursor_;
    CursorLocator locate_;
    WhileScreenBlocked while_blocked_;
    // Catching up or writing: the keyboard's looks wait for the next time.
    bool busy_ = false;
    // The cells of the cursor's line, from column 1 of its first row (the row after the game's
    // last line end), as code page 437 bytes: blank where nothing was written or it was cleared,
    // and blank beyond its end. The cursor stands `line_at_` cells into it. The rows it takes
    // are those of the width it is written at; a resized window does not change it.
    std::string line_;
    std::size_t line_at_ = 0;
};

} // namespace ostavel::devices
