#include "devices/terminal/system_clock.h"

#include <ctime>

namespace ostavel::devices {

using namespace std::chrono;

MonotonicTime monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return seconds{now.tv_sec} + nanoseconds{now.tv_nsec};
}

MonotonicTime SystemClock::deadline_after(milliseconds length) {
    const MonotonicTime now = monotonic_now();
    const bool in_rhythm = last_deadline_ && now - *last_deadline_ < rhythm_gap;
    const MonotonicTime deadline = (in_rhythm ? *last_deadline_ : now) + length;
    last_deadline_ = deadline;
    return deadline;
}

MonotonicTime SystemClock::game_time() const {
    const MonotonicTime now = monotonic_now();
    if (last_deadline_ && *last_deadline_ <= now && now - *last_deadline_ < rhythm_gap)
        return *last_deadline_;
    return now;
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
