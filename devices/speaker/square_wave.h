#pragma once

// The speaker's voice: a band-limited square wave with soft starts and stops, rendered sample by
// sample into 16-bit mono. It knows nothing of clocks or threads; the stream that drives it
// decides at which sample each change happens.

#include <cstdint>
#include <span>

namespace ostavel::devices {

// The peak level of a note, -15 dBFS: plainly audible, and a square wave is loud for its peak.
inline constexpr double square_wave_peak = 5827.0;
// A start or a stop fades over half a millisecond: short enough to keep a note's attack crisp,
// long enough that it does not click.
inline constexpr double square_wave_ramp_seconds = 0.0005;

class SquareWave {
public:
    explicit SquareWave(int sample_rate);

    // Sounds `hertz` from the next sample on. From silence the note rises over the ramp and starts
    // on a rising edge; over a sounding note only the pitch changes, with the wave's phase kept,
    // so there is no gap and no jump. A pitch the sample rate cannot carry (half the rate or more)
    // is inaudible anyway and is treated as a stop.
    void start(double hertz);
    // Fades to silence over the ramp.
    void stop();
    // The next samples of the wave.
    void render(std::span<std::int16_t> out);

    // Whether a note is asked for (a start not yet followed by a stop).
    bool on() const { return on_; }
    // Whether the output is exactly 0, and stays so until the next start.
    bool silent() const { return !on_ && level_step_ == 0; }
    int ramp_samples() const { return ramp_samples_; }
    int sample_rate() const { return sample_rate_; }

private:
    double next_sample();

    int sample_rate_;
    int ramp_samples_;
    // 0 is silence, ramp_samples_ full level; it moves by one a sample towards where on_ points.
    int level_step_ = 0;
    bool on_ = false;
    // Position within one cycle, 0 to 1: the wave rises at 0 and falls at 0.5.
    double phase_ = 0.0;
    double cycles_per_sample_ = 0.0;
};

} // namespace ostavel::devices
