/*
 * Times pauses by the monotonic clock and reads the wall clock for the date. A pause fixes an
 * absolute deadline first, then alternates between polling the watch's descriptor and letting the
 * watch look, until that deadline passes.
 */
#include "devices/system_clock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>

namespace ostavel::devices {

namespace {

using namespace std::chrono;

timespec to_timespec(nanoseconds length) {
    const auto whole = duration_cast<seconds>(length);
    return {static_cast<time_t>(whole.count()), static_cast<long>((length - whole).count())};
}

} // namespace

MonotonicTime monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return seconds{now.tv_sec} + nanoseconds{now.tv_nsec};
}

bool wait_for_input(int fd, std::optional<MonotonicTime> deadline) {
    for (;;) {
        pollfd input{fd, POLLIN, 0};
        timespec timeout{};
        // Worked out anew on each pass, so a signal does not lengthen the wait; a past deadline
        // becomes 0, since ppoll rejects a negative timeout.
        if (deadline)
            timeout = to_timespec(std::max(*deadline - monotonic_now(), nanoseconds{0}));
        const int ready = ppoll(&input, 1, deadline ? &timeout : nullptr, nullptr);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        // Any failure but a signal is left for the read to report.
        if (errno != EINTR)
            return true;
    }
}

void sleep_until(MonotonicTime deadline) {
    const timespec until = to_timespec(deadline);
    // The deadline is absolute, so sleeping again after a signal adds nothing.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

MonotonicTime SystemClock::deadline_after(milliseconds length) {
    const MonotonicTime now = monotonic_now();
    // Close calls chain their deadlines, so lateness does not add up: 50 ms asked at 1003 after a
    // deadline of 1000 ends at 1050, not 1053, if rhythm_gap exceeds 3 ms.
    const bool in_rhythm = last_deadline_ && now - *last_deadline_ < rhythm_gap;
    const MonotonicTime deadline = (in_rhythm ? *last_deadline_ : now) + length;
    last_deadline_ = deadline;
    return deadline;
}

void SystemClock::wait(milliseconds length) {
    // Taken before the watch looks, so the time spent looking counts towards the pause.
    const MonotonicTime deadline = deadline_after(length);
    if (watch_ != nullptr)
        watch_->look();
    while (monotonic_now() < deadline) {
        const int fd = watch_ != nullptr ? watch_->descriptor() : -1;
        if (fd < 0) {
            sleep_until(deadline);
            return;
        }
        if (!wait_for_input(fd, deadline))
            return;
        watch_->look();
    }
}

std::int64_t SystemClock::seconds_since_epoch() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

} // namespace ostavel::devices
