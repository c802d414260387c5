#pragma once

// The notes in a stretch of heard sound: where each beep begins and ends, where its pitch
// changes, and how long each part lasts, to the sample.

#include "testing/signal_analysis.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostavel::testing {

// The stretches of sound between silences longer than 200 samples (a few exact zeros fall inside
// a note, where the wave crosses zero).
inline std::vector<Extent> beeps(Samples samples) {
    std::vector<Extent> found;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0)
            continue;
        if (found.empty() || i - found.back().end > 200)
            found.push_back({i, i + 1});
        found.back().end = i + 1;
    }
    return found;
}

// Every crossing of zero, rising or falling, between samples by linear interpolation: the edges
// of a square wave.
inline std::vector<double> edges(Samples samples) {
    std::vector<double> at;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double a = samples[i];
        const double b = samples[i + 1];
        if ((a < 0.0 && b >= 0.0) || (a > 0.0 && b <= 0.0))
            at.push_back(static_cast<double>(i) + a / (a - b));
    }
    return at;
}

// Where, within `beep`, a square wave of `from` Hz turned into one of `to` Hz with its phase kept:
// the half cycle that holds the change advanced by half a cycle at both pitches, which puts the
// change to a fraction of a sample. Nothing when no such change is found.
inline std::optional<double> pitch_change(Samples samples, Extent beep, double from, double to,
                                          int rate) {
    const auto at = edges(samples.subspan(beep.first, beep.length()));
    const double half = rate / (2.0 * from);
    for (std::size_t i = 1; i + 1 < at.size(); ++i) {
        if (std::abs(at[i + 1] - at[i] - half) <= 0.05 * half)
            continue;
        const double change = (0.5 * rate - at[i + 1] * to + at[i] * from) / (from - to);
        return static_cast<double>(beep.first) + change;
    }
    return std::nullopt;
}

// A note as heard, in samples of `rate` from the start of the sound: from the first sample of its
// rise to the first of its fade (the fade after the stop is the wave's own soft edge, heard as
// the note's end, not as more of it).
struct HeardNote {
    double start;
    double stop;
    double length_ms(int rate) const { return 1000.0 * (stop - start) / rate; }
};

inline HeardNote heard_note(Extent beep, int ramp_samples) {
    // The rise begins one sample before the first that is not 0 (its gain starts at 0); the fade
    // takes the ramp after the stop.
    return {static_cast<double>(beep.first) - 1.0,
            static_cast<double>(beep.end) - static_cast<double>(ramp_samples)};
}

// One part of a beep as heard: where it begins and ends (in samples) and its pitch.
struct HeardPart {
    double start;
    double stop;
    double hertz;
    double length_ms(int rate) const { return 1000.0 * (stop - start) / rate; }
};

// The parts of `beep`, whose pitches were asked in this order with no gap between them: each
// change found by the phase the wave keeps across it. Fewer parts than asked when a change is
// not found.
inline std::vector<HeardPart> heard_parts(Samples samples, Extent beep,
                                          const std::vector<double>& pitches, int rate,
                                          int ramp_samples) {
    const HeardNote whole = heard_note(beep, ramp_samples);
    std::vector<double> bounds{whole.start};
    for (std::size_t i = 0; i + 1 < pitches.size(); ++i) {
        Extent rest = beep;
        rest.first = static_cast<std::size_t>(std::ceil(bounds.back())) + 1;
        const auto change = pitch_change(samples, rest, pitches[i], pitches[i + 1], rate);
        if (!change)
            break;
        bounds.push_back(*change);
    }
    bounds.push_back(whole.stop);
    std::vector<HeardPart> parts;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        // The steady part, a cycle and the ramp away from either end.
        const double margin = rate / pitches[i] + ramp_samples;
        const auto first = static_cast<std::size_t>(bounds[i] + margin);
        const auto end = static_cast<std::size_t>(std::max(bounds[i + 1] - margin, bounds[i]));
        const double hertz =
            end > first + 2 ? measured_hertz(samples.subspan(first, end - first), rate) : 0.0;
        parts.push_back({bounds[i], bounds[i + 1], hertz});
    }
    return parts;
}

} // namespace ostavel::testing
