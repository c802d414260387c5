#pragma once

// Measurements of rendered sound for the speaker's tests: where it is not silent, its pitch by
// zero crossings, the strength of one frequency by a windowed Goertzel filter, its level.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

namespace ostavel::testing {

using Samples = std::span<const std::int16_t>;

// The first and one past the last sample that are not exactly 0.
struct Extent {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t length() const { return end - first; }
};

inline std::optional<Extent> sounding_extent(Samples samples) {
    const auto nonzero = [](std::int16_t s) { return s != 0; };
    const auto first = std::find_if(samples.begin(), samples.end(), nonzero);
    if (first == samples.end())
        return std::nullopt;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), nonzero);
    return Extent{static_cast<std::size_t>(first - samples.begin()),
                  static_cast<std::size_t>(samples.rend() - last)};
}

// Positions of the rising zero crossings, between samples by linear interpolation.
inline std::vector<double> rising_crossings(Samples samples) {
    std::vector<double> at;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double a = samples[i];
        const double b = samples[i + 1];
        if (a < 0.0 && b >= 0.0)
            at.push_back(static_cast<double>(i) + a / (a - b));
    }
    return at;
}

// The pitch from the first to the last rising crossing; 0 when there are fewer than two.
inline double measured_hertz(Samples samples, int sample_rate) {
    const auto at = rising_crossings(samples);
    if (at.size() < 2)
        return 0.0;
    return static_cast<double>(at.size() - 1) * sample_rate / (at.back() - at.front());
}

// The mean over whole cycles (first to last rising crossing), as a fraction of the peak.
inline double offset_of_whole_cycles(Samples samples) {
    const auto at = rising_crossings(samples);
    if (at.size() < 2)
        return 0.0;
    const auto first = static_cast<std::size_t>(std::ceil(at.front()));
    const auto end = static_cast<std::size_t>(std::ceil(at.back()));
    double sum = 0.0;
    double peak = 0.0;
    for (std::size_t i = first; i < end; ++i) {
        sum += samples[i];
        peak = std::max(peak, std::abs(static_cast<double>(samples[i])));
    }
    return sum / static_cast<double>(end - first) / peak;
}

// The largest step between neighbouring samples.
inline int largest_step(Samples samples) {
    int largest = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i + 1] - samples[i]));
    return largest;
}

inline int peak_of(Samples samples) {
    int peak = 0;
    for (const auto s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

inline double dbfs(double level) {
    return 20.0 * std::log10(level / 32767.0);
}

// The amplitude of the component at `hertz`, Hann-windowed so that a strong tone nearby does not
// leak into it; a full-scale sine of that frequency measures 1.
inline double amplitude_at(Samples samples, int sample_rate, double hertz) {
    const double w = 2.0 * std::numbers::pi * hertz / sample_rate;
    const double coefficient = 2.0 * std::cos(w);
    const auto n = samples.size();
    double s1 = 0.0;
    double s2 = 0.0;
    double window_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        window_sum += window;
        const double s0 = window * samples[i] / 32767.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / window_sum;
}

} // namespace ostavel::testing
