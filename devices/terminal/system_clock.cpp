#include "devices/terminal/system_clock.h"

#include <ctime>
// The sanitizers' own interface: its marks do nothing in a build without AddressSanitizer.
#include <sanitizer/asan_interface.h>

namespace ostavel::devices {

using namespace std::chrono;

MonotonicTime monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return seconds{now.tv_sec} + nanoseconds{now.tv_nsec};
}

// A device that stamps with this clock after it is gone would read a dead object, harmlessly as
// long as its members stay as they were. In a build with AddressSanitizer the clock marks its
// memory unusable as it goes, so that any later use is reported.
NoticesHeld::NoticesHeld() {
    sigset_t noticed;
    sigemptyset(&noticed);
    sigaddset(&noticed, SIGCONT);
    sigaddset(&noticed, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &noticed, &before_);
    while_waiting_ = before_;
    sigdelset(&while_waiting_, SIGCONT);
    sigdelset(&while_waiting_, SIGWINCH);
}

NoticesHeld::~NoticesHeld() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

SystemClock::~SystemClock() {
    ASAN_POISON_MEMORY_REGION(this, sizeof(*this));
}

void SystemClock::wait(milliseconds length) {
    const MonotonicTime deadline = timeline_.deadline_after(length);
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
