#include "testing/pseudo_terminal.h"

// The system's own header for openpty, found when the build was configured.
#include "testing/openpty_header.h"

#include <termios.h>

namespace ostavel::testing {

std::optional<PseudoTerminalEnds> open_pseudo_terminal(unsigned short columns,
                                                       unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    PseudoTerminalEnds ends{};
    if (openpty(&ends.master, &ends.slave, nullptr, nullptr, &size) != 0)
        return std::nullopt;
    return ends;
}

} // namespace ostavel::testing
