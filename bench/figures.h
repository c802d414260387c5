#pragma once

// The one form every benchmark prints its figures in, one a line:
//   name: value unit
//   name: unavailable (reason)
// so that bench/run can put them together and a reader can compare runs line by line.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ostavel::bench {

// Five significant digits, at most four decimals, no trailing zeros (a pitch of 1125.6 Hz, a count
// of 210, an overshoot of 0.0984 ms), never an exponent.
inline std::string format_value(double value) {
    const double size = std::fabs(value);
    const int magnitude = size > 0 ? static_cast<int>(std::floor(std::log10(size))) : 0;
    const int decimals = std::clamp(4 - magnitude, 0, 4);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string shown = text;
    if (shown.find('.') != std::string::npos) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.')
            shown.pop_back();
    }
    return shown == "-0" ? "0" : shown;
}

// The value below which `share` of the values lie (nearest rank); at least one value.
inline double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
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
