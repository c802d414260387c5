// The clock's waits where the system has no timer descriptors or ppoll (macOS, most BSDs), made
// of what every POSIX system has: select, which takes terminals everywhere (macOS's poll does
// not), and nanosleep. Both take a length rather than a deadline, so each length is worked out
// afresh from the deadline on the monotonic clock: a signal or a late wake-up never adds to the
// next wait, and pauses in a row keep to their own timeline (see SystemClock).
#include "devices/terminal/system_clock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <poll.h>
#include <sys/select.h>

namespace ostavel::devices {

namespace {

using namespace std::chrono;

// A timeout may end late by the kernel's slack, which grows with its length (Linux allows a
// thousandth of it); asking for a little less, and then for what is left, ends close to the
// deadline in two or three wake-ups. The last millisecond is asked for whole: its slack is the
// small fixed one of every timer.
nanoseconds length_to_ask(nanoseconds left) {
    if (left <= milliseconds{1})
        return left;
    return left - left / 256;
}

timeval to_timeval(nanoseconds length) {
    // Rounded up, so that a wait never ends short of its deadline by a rounding.
    const auto micro = ceil<microseconds>(length);
    const auto whole = floor<seconds>(micro);
    return {static_cast<time_t>(whole.count()), static_cast<suseconds_t>((micro - whole).count())};
}

timespec to_timespec(nanoseconds length) {
    const auto whole = floor<seconds>(length);
    return {static_cast<time_t>(whole.count()), static_cast<long>((length - whole).count())};
}

enum class Readiness { input, output };

// Whether `fd` becomes ready within the timeout (with none, for as long as it takes): 1 when it
// does, 0 when the time is up, -1 with errno on a failure or a signal.
int ready_within(int fd, Readiness wanted, std::optional<nanoseconds> timeout) {
    // A descriptor that select's set cannot hold is left to poll, to the millisecond.
    if (fd < 0 || fd >= FD_SETSIZE) {
        pollfd watched{fd, static_cast<short>(wanted == Readiness::input ? POLLIN : POLLOUT), 0};
        const int milliseconds_to_wait =
            timeout ? static_cast<int>(
                          std::min<std::int64_t>(ceil<milliseconds>(*timeout).count(), INT_MAX))
                    : -1;
        return poll(&watched, 1, milliseconds_to_wait);
    }
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(fd, &watched);
    timeval length = timeout ? to_timeval(*timeout) : timeval{};
    return select(fd + 1, wanted == Readiness::input ? &watched : nullptr,
                  wanted == Readiness::output ? &watched : nullptr, nullptr,
                  timeout ? &length : nullptr);
}

} // namespace

bool wait_for_input(int fd, std::optional<MonotonicTime> deadline) {
    for (;;) {
        std::optional<nanoseconds> timeout;
        if (deadline)
            timeout = length_to_ask(std::max(*deadline - monotonic_now(), nanoseconds{0}));
        const int ready = ready_within(fd, Readiness::input, timeout);
        if (ready > 0)
            return true;
        if (ready == 0) {
            if (monotonic_now() >= *deadline)
                return false;
            continue;
        }
        // Any failure but a signal is left for the read to report.
        if (errno != EINTR)
            return true;
    }
}

void sleep_until(MonotonicTime deadline) {
    for (auto left = deadline - monotonic_now(); left > nanoseconds{0};
         left = deadline - monotonic_now()) {
        const timespec length = to_timespec(length_to_ask(left));
        nanosleep(&length, nullptr);
    }
}

void wait_until_writable(int fd) {
    while (ready_within(fd, Readiness::output, std::nullopt) < 0 && errno == EINTR) {
    }
}

std::string_view clock_waits() {
    return "select and nanosleep";
}

} // namespace ostavel::devices
