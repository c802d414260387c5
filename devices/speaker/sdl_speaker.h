#pragma once

// The speaker on the sound card, through SDL2's audio. The device is opened on a thread of its
// own, so neither the game's start nor its end waits for the sound system (some take hundreds of
// milliseconds to open or close a device). Changes made before the device is open are stamped
// with their time like any other; with no device at all the speaker stays silent and says
// nothing, and the game keeps its pacing, which never depended on the speaker.
//
// An open device costs a wake-up for every buffer it plays, silent or not, so once the speaker
// has been silent for a quiet spell the device is closed (SDL itself stays loaded) and opened
// again by the next note. The notes made while it opens are heard whole, a little late, rather
// than cut short.

#include "devices/devices.h"
#include "devices/speaker/speaker_stream.h"

#include <functional>
#include <memory>
#include <thread>

namespace ostavel::devices {

using SteadyClock = std::function<SteadyTime()>;

// Longer than the wait between the notes of a tune typed note by note, so that a tune keeps its
// device; a second of an open device costs about 5 ms of CPU time.
inline constexpr std::chrono::milliseconds default_quiet_spell{1000};

class SdlSpeaker final : public Speaker {
public:
    // Starts opening the device and returns at once. `clock` stamps the changes and times the
    // callbacks; any steady clock will do (tests drive one by hand). The device is closed once
    // the speaker has been exact silence for `quiet_spell` of real time.
    explicit SdlSpeaker(
        SteadyClock clock = [] { return std::chrono::steady_clock::now(); },
        std::chrono::milliseconds quiet_spell = default_quiet_spell);
    // Silences the speaker and leaves the closing to the device's thread, which lets the fade
    // be heard out first; it never waits for the sound system.
    ~SdlSpeaker() override;
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    // Below 19 Hz the timer cannot make the pitch: 0 or less silences, 1 to 18 changes nothing.
    void sound(std::int16_t hertz) override;
    void silence() override;

    // Waits until the device is first open and playing (its callback has begun) or has failed to
    // open; whether it plays.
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
