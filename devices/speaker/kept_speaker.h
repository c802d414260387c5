#pragma once

// What every native speaker is once its keeper is made: the speaker's calls, each handed to the
// keeper (device_keeper.h), which plays them on the system's device. SdlSpeaker and
// WaveOutSpeaker supply only the keeper of their own sound system.

#include "devices/devices.h"
#include "devices/speaker/device_keeper.h"
#include "devices/speaker/speaker.h"

#include <cstdint>
#include <memory>

namespace ostavel::devices {

class KeptSpeaker : public DeviceSpeaker {
public:
    // The end, if end() has not come yet.
    ~KeptSpeaker() override;
    KeptSpeaker(const KeptSpeaker&) = delete;
    KeptSpeaker& operator=(const KeptSpeaker&) = delete;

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

protected:
    explicit KeptSpeaker(std::unique_ptr<DeviceKeeper> keeper);

private:
    std::unique_ptr<DeviceKeeper> keeper_;
};

} // namespace ostavel::devices
