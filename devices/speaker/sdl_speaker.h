#pragma once

// The speaker on the sound card, through SDL2's audio, kept by the device keeper
// (device_keeper.h): the device is opened on the keeper's thread, so neither the game's start nor
// its end waits for the sound system (some take hundreds of milliseconds to open a device), and
// SDL's own audio thread renders every buffer from the keeper's stream. Changes made before the
// device is open are stamped with their time like any other; with no device at all the speaker
// stays silent and says nothing, and the game keeps its pacing, which never depended on the
// speaker.
//
// An open device costs a wake-up for every buffer it plays, silent or not, so once the speaker
// has been heard out for a quiet spell the device is closed (SDL itself stays loaded) and opened
// again by the next note. Every opening, the first too, lets the device settle before a note is
// placed in it: the notes made meanwhile are heard whole, late by as long as the device took,
// and every length and gap of them as the game timed it.
//
// Every end of the program lets the last note fade out and be heard: the normal end through
// end(), an end by a signal through fade_out_for_exit().

#include "devices/devices.h"
#include "devices/speaker/device_keeper.h"
#include "devices/speaker/speaker.h"

#include <memory>

namespace ostavel::devices {

class SdlSpeaker final : public DeviceSpeaker {
public:
    // Starts opening the device and returns at once. `clock` times the callbacks and, unless
    // `change_stamps` is given, stamps the changes; any steady clock will do (tests drive one by
    // hand), the same for both. The device is closed once the speaker has been heard out for
    // `quiet_spell` of real time.
    explicit SdlSpeaker(
        SteadyClock clock = [] { return std::chrono::steady_clock::now(); },
        std::chrono::milliseconds quiet_spell = default_quiet_spell,
        SteadyClock change_stamps = {});
    // The end, if end() has not come yet.
    ~SdlSpeaker() override;
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    void sound(std::int16_t hertz) override;
    void silence() override;
    bool end() override;

    // Waits until the device is first open and playing (its callback has begun) or has failed to
    // open; whether it plays.
    bool wait_until_open();
    // Silences, lets the fade and every change made so far be rendered, closes the device and
    // waits for all of that, however long it takes; afterwards the speaker is silent for good.
    void close();

    // See devices::fade_out_for_exit(): the latest speaker still alive fades out.
    static void fade_out_for_exit();

private:
    std::unique_ptr<DeviceKeeper> keeper_;
};

} // namespace ostavel::devices
