#pragma once

#include "devices/devices.h"

#include <chrono>
#include <functional>
#include <memory>

namespace ostavel::devices {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The speaker on the sound card, opened once; a silent one when there is no sound device.
// `change_stamps` tells when each change happens (by default, the moment it is made): the game's
// clock gives the deadline of the pause a change follows, so that a pause that wakes a little late
// does not lengthen the note before it.
std::unique_ptr<Speaker> open_speaker(SteadyClock change_stamps = {});

// For an end of the program by a signal: fades out whatever the speaker sounds and waits, a fifth
// of a second at most, for the fade to be heard. Async-signal-safe.
void fade_out_for_exit();

} // namespace ostavel::devices
