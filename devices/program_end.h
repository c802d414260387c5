#pragma once

// How the program ends: with an exit status, or by a signal. The runtime throws one at the
// game's own ends, the page's clock throws one when Ctrl-C cuts a pause short (and a terminal's
// when the terminal hangs up during one), the game's main procedure returns the one it caught,
// and the terminal ends the process by one on the spot when it cannot go on. One place turns it
// into the end of the process on a terminal: end_process (devices/terminal/terminal.cpp), which
// gives the terminal back and raises the signal with its default action, or ends with the
// status; the main procedure returns a status instead, once the console has let its devices go
// and the last note has been heard (RealConsole::end in real_console.h). On the page,
// WebConsole::end_game shows the end and starts the next game.
//
// Every way out of the program:
//
// | what ends it                  | what the player sees               | status | destructors |
// |-------------------------------|------------------------------------|--------|-------------|
// | Close, or linking out         | the last line; a key ends the wait | 0      | run         |
// | Ctrl-C at a question          | "<Ctrl-C>", "Press any key...", a  | 1      | run         |
// |                               | beep; a key ends the wait          |        |             |
// | the input ends at a question  | "ostavel: the input ended before   | 1      | run         |
// |                               | the game did" on standard error    |        |             |
// | Ctrl-C during a pause or note | the speaker silenced, the terminal | 130    | skipped     |
// | or a write the screen does    | given back, SIGINT's end           |        |             |
// | not take                      |                                    |        |             |
// | the terminal hangs up during  | nothing: its screen has gone too   | 1      | run         |
// | a pause or note, SIGHUP       |                                    |        |             |
// | ignored                       |                                    |        |             |
// | a signal that ends a program  | the terminal given back (by its    | 128+S  | skipped     |
// | (SIGTERM, SIGHUP, ...)        | handler), that signal's end        |        |             |
// | the screen's reader goes away | the terminal given back, SIGPIPE's | 141    | skipped     |
// |                               | end                                |        |             |
// | the screen cannot be written  | "ostavel: cannot write to the      | 1      | skipped     |
// |                               | screen: ..." on standard error     |        |             |
//
// The ends that skip destructors end where an interrupted program ends at once (in a signal
// handler, or at Ctrl-C during a pause), or with a screen that takes no more bytes, which the
// destructors would write to. Each gives the terminal back itself first. On the page, every end
// runs the destructors and the page says "The game has ended. Press a key to play again.", and
// keeps the status where its tests read it; Ctrl-C during a pause is the only signal end there
// (status 130).

namespace ostavel::devices {

class ProgramEnd {
public:
    static constexpr ProgramEnd with_status(int status) { return ProgramEnd{status, 0}; }
    static constexpr ProgramEnd by_signal(int signal) { return ProgramEnd{128 + signal, signal}; }

    // The status a shell reports: the status itself, or 128 + the signal's number.
    constexpr int status() const { return status_; }
    // The signal that ends the program; 0 when it ends with a status.
    constexpr int signal() const { return signal_; }

    constexpr bool operator==(const ProgramEnd&) const = default;

private:
    constexpr ProgramEnd(int status, int signal) : status_(status), signal_(signal) {}

    int status_;
    int signal_;
};

} // namespace ostavel::devices
