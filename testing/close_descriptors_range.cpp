// Where the system closes a range of descriptors in one call (Linux, FreeBSD).
#include "testing/pty_terminal.h"

#include <unistd.h>

namespace ostavel::testing {

void close_descriptors_from(int first) {
    close_range(static_cast<unsigned>(first), ~0U, 0);
}

} // namespace ostavel::testing
