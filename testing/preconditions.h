#pragma once

// Whether this build checks the preconditions the code asserts: the sanitized build does
// (scripts/build-sanitized), the release build does not. A test of an assert runs only where
// it is checked.

namespace ostavel::testing {

#ifdef NDEBUG
inline constexpr bool preconditions_checked = false;
#else
inline constexpr bool preconditions_checked = true;
#endif

} // namespace ostavel::testing
