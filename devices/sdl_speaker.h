#pragma once

// The speaker on the sound card, through SDL2's audio. The device is opened on a thread of its
// own, so neither the game's start nor its end waits for the sound system (some take hundreds of
// milliseconds to open or close a device). Changes made before the device is open are stamped
// with their time like any other; with no device at all the speaker stays silent and says
// nothing, and the game keeps its pacing, which never depended on the speaker.

#include "devices/devices.h"
#include "devices/speaker_stream.h"

#include <functional>
#include <memory>
#include <thread>

namespace ostavel::devices {

using SteadyClock = std::function<SteadyTime()>;

class SdlSpeaker final : public Speaker {
public:
    // Starts opening the device and returns at once. `clock` stamps the changes and times the
    // callbacks; any steady clock will do (tests drive one by hand).
    explicit SdlSpeaker(SteadyClock clock = [] { return std::chrono::steady_clock::now(); });
    // Silences the speaker and leaves the closing to the device's thread, which lets the fade
    // be heard out first; it never waits for the sound system.
    ~SdlSpeaker() override;
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    // Below 19 Hz the timer cannot make the pitch: 0 or less silences, 1 to 18 changes nothing.
    void sound(std::int16_t hertz) override;
    void silence() override;

    // Waits until the device is open and playing (its callback has begun) or has failed to open;
    // whether it plays.
    bool wait_until_open();
    // Silences, lets the fade and every change made so far be rendered, closes the device and
    // waits for all of that; afterwards the speaker is silent for good.
    void close();

private:
    struct Link;

    void request_close();

    std::shared_ptr<Link> link_;
    std::thread keeper_;
};

} // namespace ostavel::devices
