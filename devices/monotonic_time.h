#pragma once

#include <chrono>

namespace ostavel::devices {

// A point on the monotonic clock, which no change of the wall clock moves. Each system's clock
// reads its own (clock_gettime, the performance counter).
using MonotonicTime = std::chrono::nanoseconds;

MonotonicTime monotonic_now();

} // namespace ostavel::devices
