#include "devices/windows/windows_clock.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <mmsystem.h>

#include <algorithm>
#include <ctime>
#include <optional>

namespace ostavel::devices {

namespace {

using namespace std::chrono;

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which the compiler's headers may not name yet.
constexpr DWORD high_resolution_timer = 0x00000002;

// The system's timer period at 1 ms for as long as this lives, for a timer that is not a
// high-resolution one (otherwise it would end up to 15.6 ms late).
class FineTimerPeriod {
public:
    FineTimerPeriod() : set_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~FineTimerPeriod() {
        if (set_)
            timeEndPeriod(1);
    }
    FineTimerPeriod(const FineTimerPeriod&) = delete;
    FineTimerPeriod& operator=(const FineTimerPeriod&) = delete;

private:
    bool set_;
};

// A waitable timer set to fire at a point of the monotonic clock; no handle when the system
// gives none.
class DeadlineTimer {
public:
    explicit DeadlineTimer(MonotonicTime deadline)
        : handle_(
              CreateWaitableTimerExW(nullptr, nullptr, high_resolution_timer, TIMER_ALL_ACCESS)) {
        if (handle_ == nullptr) {
            handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
            fine_period_.emplace();
        }
        arm(deadline);
    }
    ~DeadlineTimer() {
        if (handle_ != nullptr)
            CloseHandle(handle_);
    }
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    HANDLE handle() const { return handle_; }

    // Waitable timers count in 100 ns and from now (a negative time); the monotonic clock's
    // deadline is turned into that just before it is set.
    void arm(MonotonicTime deadline) {
        if (handle_ == nullptr)
            return;
        const auto left = duration_cast<duration<LONGLONG, std::ratio<1, 10'000'000>>>(
            deadline - monotonic_now());
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<LONGLONG>(left.count(), 1);
        if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) {
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_;
    std::optional<FineTimerPeriod> fine_period_;
};

// The milliseconds left to the deadline, rounded up, for a wait that has no timer.
DWORD milliseconds_left(MonotonicTime deadline) {
    const auto left = ceil<milliseconds>(deadline - monotonic_now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1));
}

} // namespace

MonotonicTime monotonic_now() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const LONGLONG whole = count.QuadPart / frequency;
    const LONGLONG rest = count.QuadPart % frequency;
    return seconds{whole} + nanoseconds{rest * 1'000'000'000 / frequency};
}

bool wait_for_input(NativeHandle input, std::optional<MonotonicTime> deadline) {
    std::optional<DeadlineTimer> timer;
    if (deadline)
        timer.emplace(*deadline);
    for (;;) {
        if (deadline && monotonic_now() >= *deadline && input == nullptr)
            return false;
        HANDLE handles[2];
        DWORD count = 0;
        if (input != nullptr)
            handles[count++] = input;
        const bool timed = timer && timer->handle() != nullptr;
        if (timed)
            handles[count++] = timer->handle();
        DWORD timeout = INFINITE;
        if (deadline && !timed)
            timeout = milliseconds_left(*deadline);
        if (count == 0) {
            Sleep(timeout);
            return false;
        }
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, timeout);
        if (input != nullptr && woken == WAIT_OBJECT_0)
            return true;
        if (woken == WAIT_FAILED)
            return input != nullptr; // left for the read to report
        // The timer, or the time without one. A relative timer may fire a hair before the
        // performance counter reaches the deadline; it is set again for the rest.
        if (!deadline || monotonic_now() >= *deadline)
            return false;
        if (timed)
            timer->arm(*deadline);
    }
}

void WindowsClock::wait(milliseconds length) {
    const MonotonicTime deadline = timeline_.deadline_after(length);
    if (watch_ != nullptr)
        watch_->look();
    while (monotonic_now() < deadline) {
        const NativeHandle input = watch_ != nullptr ? watch_->waitable() : nullptr;
        if (!wait_for_input(input, deadline))
            return;
        watch_->look();
    }
}

std::int64_t WindowsClock::seconds_since_epoch() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace ostavel::devices
