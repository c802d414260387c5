#include "testing/pseudo_terminal.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostavel::testing {

// Where openpty is missing (or the build asked for portable POSIX alone), the steps it takes.
// Neither end becomes the opener's controlling terminal; a child that wants it as its own takes
// it with TIOCSCTTY, as after openpty.
std::optional<PseudoTerminalEnds> open_pseudo_terminal(unsigned short columns,
                                                       unsigned short rows) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return std::nullopt;
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        close(master);
        return std::nullopt;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        close(master);
        return std::nullopt;
    }
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (ioctl(slave, TIOCSWINSZ, &size) != 0) {
        close(slave);
        close(master);
        return std::nullopt;
    }
    return PseudoTerminalEnds{master, slave};
}

} // namespace ostavel::testing
