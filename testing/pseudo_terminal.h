#pragma once

// A pseudo-terminal for running the real game as a player's terminal window runs it, opened with
// whatever the system offers for it.

#include <chrono>
#include <optional>

namespace ostavel::testing {

// Both ends of a new pseudo-terminal, each to be closed by whoever keeps it: the terminal
// emulator's end (`master`, where keys are written and the screen is read) and the program's
// end (`slave`, its standard input and output).
struct PseudoTerminalEnds {
    int master;
    int slave;
};

// A pseudo-terminal of `columns` by `rows`, with the system's default settings; nothing when the
// system gives none.
std::optional<PseudoTerminalEnds> open_pseudo_terminal(unsigned short columns, unsigned short rows);

// Waits up to `patience` for `fd` to have something to read (or its end); whether it has. Works
// on a pseudo-terminal's master everywhere, which poll does not (macOS's poll takes no devices).
bool wait_readable(int fd, std::chrono::milliseconds patience);

} // namespace ostavel::testing
