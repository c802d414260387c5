#pragma once

// Sound, time and chance. A note is always tone, pause, quiet: it lasts exactly as long as the
// pause after its tone.

#include <cstdint>

namespace ostavel::runtime {

// Above 18 Hz the speaker sounds that pitch from now on; 0 or below silences it; 1 to 18 Hz is
// too low for the timer and changes nothing.
void tone(std::int16_t hertz);
void quiet();
// Returns after that many milliseconds; at once for 0 or below.
void pause(std::int16_t milliseconds);
// A note or a signal: the pitch for that many milliseconds, then silence.
void beep(std::int16_t hertz, std::int16_t milliseconds);
// Seeds the generator from the wall clock's seconds.
void randomize();
// For n >= 1, a number from 0 to n - 1.
std::int16_t random_below(std::int16_t n);

} // namespace ostavel::runtime
