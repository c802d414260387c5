#include "devices/terminal/system_clock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace ostavel::devices {

namespace {

using namespace std::chrono;

timespec to_timespec(nanoseconds length) {
    const auto whole = duration_cast<seconds>(length);
    return {static_cast<time_t>(whole.count()), static_cast<long>((length - whole).count())};
}

// A timer on a descriptor of its own, set to fire at a point of the monotonic clock; -1 when the
// system gives none.
class DeadlineTimer {
public:
    explicit DeadlineTimer(MonotonicTime deadline)
        : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
        const itimerspec at{{0, 0}, to_timespec(deadline)};
        if (fd_ >= 0 && timerfd_settime(fd_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~DeadlineTimer() {
        if (fd_ >= 0)
            close(fd_);
    }
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    int descriptor() const { return fd_; }

private:
    int fd_;
};

} // namespace

MonotonicTime monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return seconds{now.tv_sec} + nanoseconds{now.tv_nsec};
}

bool wait_for_input(int fd, std::optional<MonotonicTime> deadline) {
    // The kernel lets a poll's own timeout end late by a thousandth of its length (3 ms for the
    // game's longest pause); a timer descriptor fires on time, so a wait still to come uses one.
    std::optional<DeadlineTimer> timer;
    if (deadline && *deadline > monotonic_now())
        timer.emplace(*deadline);
    const bool timed_by_timer = timer && timer->descriptor() >= 0;
    for (;;) {
        std::array<pollfd, 2> watched{
            {{fd, POLLIN, 0}, {timed_by_timer ? timer->descriptor() : -1, POLLIN, 0}}};
        timespec timeout{};
        if (deadline && !timed_by_timer)
            timeout = to_timespec(std::max(*deadline - monotonic_now(), nanoseconds{0}));
        const int ready = ppoll(watched.data(), watched.size(),
                                deadline && !timed_by_timer ? &timeout : nullptr, nullptr);
        if (ready > 0)
            return watched[0].revents != 0;
        if (ready == 0)
            return false;
        // Any failure but a signal is left for the read to report.
        if (errno != EINTR)
            return true;
    }
}

void sleep_until(MonotonicTime deadline) {
    const timespec until = to_timespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

MonotonicTime SystemClock::deadline_after(milliseconds length) {
    const MonotonicTime now = monotonic_now();
    const bool in_rhythm = last_deadline_ && now - *last_deadline_ < rhythm_gap;
    const MonotonicTime deadline = (in_rhythm ? *last_deadline_ : now) + length;
    last_deadline_ = deadline;
    return deadline;
}

void SystemClock::wait(milliseconds length) {
    const MonotonicTime deadline = deadline_after(length);
    if (watch_ != nullptr)
        watch_->watch_until(deadline);
    // Whatever the watch saw, the pause lasts its length. (A sleep to a deadline already past
    // still costs the kernel's timer a round.)
    if (monotonic_now() < deadline)
        sleep_until(deadline);
}

std::int64_t SystemClock::seconds_since_epoch() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

} // namespace ostavel::devices
