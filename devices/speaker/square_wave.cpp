#include "devices/speaker/square_wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostavel::devices {

namespace {

// The correction that turns the step of an ideal square wave into a band-limited one: a
// two-sample polynomial around each edge (`t` is the phase since or until the edge, in cycles).
double edge_correction(double t, double cycles_per_sample) {
    if (t < cycles_per_sample) {
        const double x = t / cycles_per_sample;
        return x + x - x * x - 1.0;
    }
    if (t > 1.0 - cycles_per_sample) {
        const double x = (t - 1.0) / cycles_per_sample;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

// +1 for the first half of the cycle, -1 for the second, with both edges band-limited so that
// high notes do not fold back as audible, out-of-tune partials.
double band_limited_square(double phase, double cycles_per_sample) {
    const double naive = phase < 0.5 ? 1.0 : -1.0;
    const double falling = phase < 0.5 ? phase + 0.5 : phase - 0.5;
    return naive + edge_correction(phase, cycles_per_sample) -
           edge_correction(falling, cycles_per_sample);
}

// A raised-cosine fade: it leaves and reaches each end with zero slope, which is what keeps a
// fade this short from being heard as a click.
double ramp_gain(int step, int steps) {
    if (step >= steps)
        return 1.0;
    const double s = std::sin(std::numbers::pi / 2.0 * step / steps);
    return s * s;
}

} // namespace

SquareWave::SquareWave(int sample_rate)
    : sample_rate_(sample_rate),
      ramp_samples_(
          std::max(1, static_cast<int>(std::lround(sample_rate * square_wave_ramp_seconds)))) {}

void SquareWave::start(double hertz) {
    if (!(hertz > 0.0) || hertz * 2.0 >= sample_rate_) {
        stop();
        return;
    }
    cycles_per_sample_ = hertz / sample_rate_;
    on_ = true;
}

void SquareWave::stop() {
    on_ = false;
}

void SquareWave::render(std::span<std::int16_t> out) {
    for (auto sample = out.begin(); sample != out.end(); ++sample) {
        if (silent()) {
            std::fill(sample, out.end(), std::int16_t{0});
            return;
        }
        *sample = static_cast<std::int16_t>(std::lround(next_sample()));
    }
}

double SquareWave::next_sample() {
    const double value = square_wave_peak * ramp_gain(level_step_, ramp_samples_) *
                         band_limited_square(phase_, cycles_per_sample_);
    phase_ += cycles_per_sample_;
    if (phase_ >= 1.0)
        phase_ -= 1.0;
    if (on_ && level_step_ < ramp_samples_)
        ++level_step_;
    else if (!on_ && level_step_ > 0)
        --level_step_;
    // Once faded out, the next note starts afresh on a rising edge.
    if (silent())
        phase_ = 0.0;
    return value;
}

} // namespace ostavel::devices
