// The clock's waits where the system has no timer descriptors or ppoll (macOS, most BSDs), made
// of what every POSIX system has: select, which takes terminals everywhere (macOS's poll does
// not), and nanosleep. Both take a length rather than a deadline, so each length is worked out
// afresh from the deadline on the monotonic clock: a signal or a late wake-up never adds to the
// next wait, and pauses in a row keep to their own timeline (see SystemClock).
#include "devices/terminal/system_clock.h"

#include <algorithm>
#include <array>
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

// A descriptor to watch for input, one to watch for output; -1 for none.
struct Watched {
    int input = -1;
    int output = -1;
};

bool fits_select(int fd) {
    return fd < FD_SETSIZE;
}

// Whether what is watched becomes ready within the timeout (with none, for as long as it takes):
// 1 when it does, 0 when the time is up, -1 with errno on a failure or a signal. `ready` says
// which. `mask`, when given, is the signal mask to wait with (through select's set only: a
// descriptor past it waits through poll, with the thread's own mask).
int ready_within(Watched watched, std::optional<nanoseconds> timeout, Ready& ready,
                 const sigset_t* mask = nullptr) {
    // A descriptor that select's set cannot hold is left to poll, to the millisecond.
    if (!fits_select(watched.input) || !fits_select(watched.output)) {
        std::array<pollfd, 2> polled{{{watched.output, POLLOUT, 0}, {watched.input, POLLIN, 0}}};
        const int milliseconds_to_wait =
            timeout ? static_cast<int>(
                          std::min<std::int64_t>(ceil<milliseconds>(*timeout).count(), INT_MAX))
                    : -1;
        const int result = poll(polled.data(), polled.size(), milliseconds_to_wait);
        ready = polled[0].revents != 0 ? Ready::output : Ready::input;
        return result;
    }
    fd_set input, output;
    FD_ZERO(&input);
    FD_ZERO(&output);
    if (watched.input >= 0)
        FD_SET(watched.input, &input);
    if (watched.output >= 0)
        FD_SET(watched.output, &output);
    const int count = std::max(watched.input, watched.output) + 1;
    int result = 0;
    if (mask != nullptr) {
        // Rounded up, as to_timeval does.
        const timespec length = timeout ? to_timespec(ceil<microseconds>(*timeout)) : timespec{};
        result = pselect(count, &input, &output, nullptr, timeout ? &length : nullptr, mask);
    } else {
        timeval length = timeout ? to_timeval(*timeout) : timeval{};
        result = select(count, &input, &output, nullptr, timeout ? &length : nullptr);
    }
    ready = watched.output >= 0 && FD_ISSET(watched.output, &output) ? Ready::output : Ready::input;
    return result;
}

} // namespace

bool wait_for_input(int fd, std::optional<MonotonicTime> deadline,
                    const AfterSignal& after_signal) {
    std::optional<NoticesHeld> held;
    if (after_signal)
        held.emplace();
    // Looked at as the wait begins and after each signal, not after each short timeout.
    bool looked = false;
    for (;;) {
        if (after_signal && !looked && after_signal())
            return false;
        looked = true;
        std::optional<nanoseconds> timeout;
        if (deadline)
            timeout = length_to_ask(std::max(*deadline - monotonic_now(), nanoseconds{0}));
        Ready which{};
        const int ready =
            ready_within({.input = fd}, timeout, which, held ? held->while_waiting() : nullptr);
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
        looked = false;
    }
}

void sleep_until(MonotonicTime deadline) {
    for (auto left = deadline - monotonic_now(); left > nanoseconds{0};
         left = deadline - monotonic_now()) {
        const timespec length = to_timespec(length_to_ask(left));
        nanosleep(&length, nullptr);
    }
}

Ready wait_until_writable(int output_fd, int input_fd, const AfterSignal& after_signal) {
    for (;;) {
        Ready which{};
        if (ready_within({.input = input_fd, .output = output_fd}, std::nullopt, which) > 0)
            return which;
        // Any failure but a signal is left for the write to report.
        if (errno != EINTR)
            return Ready::output;
        if (after_signal && after_signal())
            return Ready::after_signal;
    }
}

std::string_view clock_waits() {
    return "select and nanosleep";
}

} // namespace ostavel::devices
