#pragma once

// The terminal side of a pseudo-terminal, as a terminal window is to the program it runs: it
// takes keys, reads everything written to the screen, and answers the question where its cursor
// is, as terminals do (from a list of answers given, the first question the first one). The
// end-to-end tests and the process benchmark start the real game on one, each in its own way.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

namespace ostavel::testing {

struct PtyFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PtyTerminal {
public:
    using Clock = std::chrono::steady_clock;

    // A new pseudo-terminal of `columns` by `rows`. `cursor_reply` is what it answers to the
    // first question where its cursor is; an empty one answers nothing. Later questions get
    // the answers given by answer_cursor_questions, one each, and then none.
    PtyTerminal(unsigned short columns, unsigned short rows,
                std::string cursor_reply = "\x1b[1;1R");
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // The program's side, for a child to take as its terminal.
    int slave() const { return slave_; }
    // The terminal window's side; a child closes it.
    int master() const { return master_; }
    // Lets go of the program's side, so that the window hangs up once the program has gone.
    void close_slave();
    // The window closes: the program's side hangs up at once. Nothing more can be typed or read.
    void hang_up();
    // Fills what the terminal holds of the program's output without reading it, as a terminal
    // that has stopped reading (a stalled remote session): the program's next write waits.
    void stop_reading();
    // The answers to the questions where the cursor is that come after the first.
    void answer_cursor_questions(std::vector<std::string> replies);

    void type(std::string_view keys) const;
    // The window takes a new size, as a terminal emulator's window does when dragged.
    void resize(unsigned short columns, unsigned short rows) const;
    // The terminal's settings now, as the program left them.
    termios settings() const;

    // Reads what the screen got, waiting up to `patience` for the first of it; whether anything
    // came.
    bool read(std::chrono::milliseconds patience);
    // Reads the screen until `text` stands on it at `from` or later; where the text ends.
    // Nothing when the patience ran out or the program left the terminal first.
    std::optional<std::size_t> read_until(std::string_view text, std::size_t from,
                                          std::chrono::milliseconds patience);

    // Everything the screen got so far.
    const std::string& output() const { return output_; }
    // When the screen last got something.
    Clock::time_point last_read() const { return last_read_; }
    // Whether nobody holds the program's side any more.
    bool hung_up() const { return hung_up_; }

private:
    void answer_cursor_question();

    int master_ = -1;
    int slave_ = -1;
    std::vector<std::string> cursor_replies_;
    std::string output_;
    Clock::time_point last_read_{};
    std::size_t answered_ = 0;
    bool hung_up_ = false;
};

// For a child: a session of its own, with `slave` as its controlling terminal and its standard
// input, output and error (the steps of login_tty, which not every system has).
void take_as_terminal(int slave);

// For a child: closes every descriptor from `first` on, so that nothing of the parent's reaches
// the program it runs.
void close_descriptors_from(int first);

// The signals as an interactive shell hands them to the programs it starts: each at its default
// action, none blocked. For a child, before it runs the program.
void reset_signals();

} // namespace ostavel::testing
