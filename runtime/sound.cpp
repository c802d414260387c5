#include "runtime/sound.h"

#include "runtime/console.h"

#include "devices/devices.h"

#include <cassert>
#include <chrono>

namespace ostavel::runtime {

void tone(std::int16_t hertz) {
    if (hertz <= 0) {
        quiet();
        return;
    }
    if (hertz < devices::lowest_timer_hertz)
        return;
    session().devices.speaker.sound(hertz);
}

void quiet() {
    session().devices.speaker.silence();
}

void pause(std::int16_t milliseconds) {
    if (milliseconds <= 0)
        return;
    session().devices.clock.wait(std::chrono::milliseconds{milliseconds});
}

void beep(std::int16_t hertz, std::int16_t milliseconds) {
    tone(hertz);
    pause(milliseconds);
    quiet();
}

void randomize() {
    const auto seconds = session().devices.clock.seconds_since_epoch();
    session().random_state = static_cast<std::uint32_t>(seconds) & 0xFFFFu;
}

std::int16_t random_below(std::int16_t n) {
    // Below 1 there is no number to draw: 0 would come back as if drawn, a negative n a negative
    // number, which a caller would take for an index.
    assert(n >= 1);
    auto& state = session().random_state;
    state = state * 22695477u + 1u;
    const auto r = static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
    // |n * r| stays below 2^30, so the signed product cannot overflow.
    return static_cast<std::int16_t>(n * r / 32768);
}

} // namespace ostavel::runtime
