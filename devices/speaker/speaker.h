#pragma once

#include "devices/devices.h"

#include <chrono>
#include <functional>
#include <memory>

namespace ostavel::devices {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The speaker on a sound device, as the real consoles hold it.
class DeviceSpeaker : public Speaker {
public:
    // The end of the program's sound: the note sounding fades out where it is, what waited for a
    // device still opening is played first, the device is closed and the speaker's thread ends,
    // each within a bound (device_keeper.h). Any thread may call it, any number of times; false
    // when the sound system still holds the speaker's thread past the bounds, so that the process
    // must end at once, running no destructor. Silent for good afterwards.
    virtual bool end() = 0;
};

// The speaker on the sound card, opened once; a silent one when there is no sound device.
// `change_stamps` tells when each change happens (by default, the moment it is made): the game's
// clock gives the deadline of the pause a change follows, so that a pause that wakes a little late
// does not lengthen the note before it.
std::unique_ptr<DeviceSpeaker> open_speaker(SteadyClock change_stamps = {});

// For an end of the program by a signal: fades out whatever the speaker sounds, lets what waited
// for a device still opening be played first, and waits for the fade to be heard, within the
// end's bound. Async-signal-safe.
void fade_out_for_exit();

} // namespace ostavel::devices
