// Where there is no close_range (macOS, or the build asked for portable POSIX alone): each
// descriptor the process may have, one by one.
#include "testing/pty_terminal.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace ostavel::testing {

void close_descriptors_from(int first) {
    // Descriptors are numbered below the limit on them. A test holds a few dozen at most, so a
    // higher limit (or none) is taken as 65536: closing a million one by one would take the
    // child half a second.
    constexpr rlim_t most = rlim_t{1} << 16;
    rlimit open_files{};
    const rlim_t last =
        getrlimit(RLIMIT_NOFILE, &open_files) == 0 ? std::min(open_files.rlim_cur, most) : most;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd)
        close(static_cast<int>(fd));
}

} // namespace ostavel::testing
