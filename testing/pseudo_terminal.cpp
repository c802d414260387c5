/*
 * Waits on one descriptor with select; a timeout and a failure both give false.
 */
#include "testing/pseudo_terminal.h"

#include <sys/select.h>

namespace ostavel::testing {

bool wait_readable(int fd, std::chrono::milliseconds patience) {
    // FD_SET with a number outside this range would write beyond the set.
    if (fd < 0 || fd >= FD_SETSIZE)
        return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(patience);
    // 1500 ms splits into 1 s and 500000 us.
    timeval timeout{static_cast<decltype(timeval::tv_sec)>(whole.count()),
                    static_cast<decltype(timeval::tv_usec)>(
                        std::chrono::microseconds{patience - whole}.count())};
    return select(fd + 1, &readable, nullptr, nullptr, &timeout) > 0;
}

} // namespace ostavel::testing
