#pragma once

// The speaker on the sound card through waveOut, the audio API every Windows has, kept by the
// device keeper (device_keeper.h): the device is opened on the keeper's thread, so neither the
// game's start nor its end waits for the sound system, and the keeper renders the square wave into
// a few short buffers and hands each back to the device as it is played out. Changes made before
// the device is open are stamped with their time like any other; with no device at all the
// speaker stays silent and says nothing, and the game keeps its pacing, which never depended on
// the speaker.
//
// A playing device costs a wake-up for every buffer, silent or not, so once the speaker has been
// heard out for a quiet spell the device is closed and opened again by the next note; the notes
// made while it opens are heard whole, a little late, rather than cut short.

#include "devices/speaker/device_keeper.h"
#include "devices/speaker/kept_speaker.h"
#include "devices/speaker/speaker.h"

#include <chrono>

namespace ostavel::devices {

class WaveOutSpeaker final : public KeptSpeaker {
public:
    // Starts opening the device and returns at once. `change_stamps` tells when each change
    // happens (by default, the moment it is made).
    explicit WaveOutSpeaker(std::chrono::milliseconds quiet_spell = default_quiet_spell,
                            SteadyClock change_stamps = {});

    // Under Wine, each gives Wine's own sound thread a moment to end before the process may.
    bool end() override;
    void close();

private:
    void let_the_sound_system_settle();
};

} // namespace ostavel::devices
