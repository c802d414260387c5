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

// A count as a whole number; other values to four significant digits or so (a pitch of 1125.9 Hz
// keeps its tenths), never with an exponent.
inline std::string format_value(double value) {
    const double size = std::fabs(value);
    const bool whole = size < 1e15 && value == std::floor(value);
    const int decimals = whole || size >= 10000 ? 0 : size >= 100 ? 1 : size >= 10 ? 2 : 3;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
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
