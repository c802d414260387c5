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

#include "devices/devices.h"
#include "devices/speaker/device_keeper.h"
#include "devices/speaker/speaker.h"

#include <chrono>
#include <memory>

namespace ostavel::devices {

class WaveOutSpeaker final : public DeviceSpeaker {
public:
    // Starts opening the device and returns at once. `change_stamps` tells when each change
    // happens (by default, the moment it is made).
    explicit WaveOutSpeaker(std::chrono::milliseconds quiet_spell = default_quiet_spell,
                            SteadyClock change_stamps = {});
    // The end, if end() has not come yet.
    ~WaveOutSpeaker() override;
    WaveOutSpeaker(const WaveOutSpeaker&) = delete;
    WaveOutSpeaker& operator=(const WaveOutSpeaker&) = delete;

    // Asked from 19 Hz up: below, the timer cannot make the pitch, and the runtime asks nothing.
    void sound(std::int16_t hertz) override;
    void silence() override;
    bool end() override;

    // Waits until the device is first open and playing or has failed to open; whether it plays.
    bool wait_until_open();
    // Whether a device is open now (it is closed after a quiet spell).
    bool device_open() const;
    // Silences, lets the fade and every change made so far be played, closes the device and
    // waits for all of that, however long it takes; afterwards the speaker is silent for good.
    void close();

private:
    std::unique_ptr<DeviceKeeper> keeper_;
};

} // namespace ostavel::devices
