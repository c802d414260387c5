// The clock's waits where the system has timer descriptors, ppoll and clock_nanosleep (Linux):
// each wait is set to its deadline on the monotonic clock itself.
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

bool wait_for_input(int fd, std::optional<MonotonicTime> deadline,
                    const AfterSignal& after_signal) {
    // The kernel lets a poll's own timeout end late by a thousandth of its length (3 ms for the
    // game's longest pause); a timer descriptor fires on time, so a wait still to come uses one.
    std::optional<DeadlineTimer> timer;
    if (deadline && *deadline > monotonic_now())
        timer.emplace(*deadline);
    const bool timed_by_timer = timer && timer->descriptor() >= 0;
    std::optional<NoticesHeld> held;
    if (after_signal)
        held.emplace();
    for (;;) {
        if (after_signal && after_signal())
            return false;
        std::array<pollfd, 2> watched{
            {{fd, POLLIN, 0}, {timed_by_timer ? timer->descriptor() : -1, POLLIN, 0}}};
        timespec timeout{};
        if (deadline && !timed_by_timer)
            timeout = to_timespec(std::max(*deadline - monotonic_now(), nanoseconds{0}));
        const int ready =
            ppoll(watched.data(), watched.size(), deadline && !timed_by_timer ? &timeout : nullptr,
                  held ? held->while_waiting() : nullptr);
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

Ready wait_until_writable(int output_fd, int input_fd, const AfterSignal& after_signal) {
    for (;;) {
        std::array<pollfd, 2> watched{{{output_fd, POLLOUT, 0}, {input_fd, POLLIN, 0}}};
        const int ready = poll(watched.data(), watched.size(), -1);
        // Any failure but a signal is left for the write to report.
        if (ready > 0 && watched[0].revents != 0)
            return Ready::output;
        if (ready > 0)
            return Ready::input;
        if (errno != EINTR)
            return Ready::output;
        if (after_signal && after_signal())
            return Ready::after_signal;
    }
}

std::string_view clock_waits() {
    return "timer descriptors and ppoll";
}

} // namespace ostavel::devices
