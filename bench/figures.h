#pragma once

// The one form every benchmark prints its figures in, one a line:
//   name: value unit
//   name: unavailable (reason)
// so that bench/run can put them together and a reader can compare runs line by line.

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace ostavel::bench {

// Five significant digits at most, no trailing zeros (a pitch of 1125.6 Hz, a count of 210),
// never an exponent.
inline std::string format_value(double value) {
    char text[64];
    if (std::fabs(value) >= 1e5)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.5g", value);
    return text;
}

inline void print_figure(std::string_view name, double value, std::string_view unit) {
    std::printf("%.*s: %s %.*s\n", static_cast<int>(name.size()), name.data(),
                format_value(value).c_str(), static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

inline void print_unavailable(std::string_view name, std::string_view reason) {
    std::printf("%.*s: unavailable (%.*s)\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(reason.size()), reason.data());
    std::fflush(stdout);
}

} // namespace ostavel::bench
