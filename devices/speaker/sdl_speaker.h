#pragma once

// The speaker on the sound card, through SDL2's audio. The device is opened on a thread of its
// own, so neither the game's start nor its end waits for the sound system (some take hundreds of
// milliseconds to open or close a device). Changes made before the device is open are stamped
// with their time like any other; with no device at all the speaker stays silent and says
// nothing, and the game keeps its pacing, which never depended on the speaker.
//
// An open device costs a wake-up for every buffer it plays, silent or not, so once the speaker
// has been silent for a quiet spell the device is closed (SDL itself stays loaded) and opened
// again by the next note. Every opening, the first too, lets the device fill its ring and show
// its pace before a note is placed in it: the notes made meanwhile are heard whole, late by as
// long as the device took, and every length and gap of them as the game timed it.
//
// Every end of the program lets the last note fade out and the fade be heard: the normal end
// waits for it (a fraction of a second at most), and an end by a signal calls
// fade_out_for_exit(), which fades the note out where it is.

#include "devices/devices.h"
#include "devices/speaker/speaker.h"
#include "devices/speaker/speaker_stream.h"

#include <functional>
#include <memory>
#include <thread>

namespace ostavel::devices {

// Longer than any silence the game makes between two of its notes (the Weaving's 2000 ms between
// a trim's two beeps), so that no ritual waits for the device, and short enough that a prompt
// read after a note soon costs nothing: an open device, silent, keeps the audio thread and a
// sound server busy (5 to 9 % of a core together through PulseAudio or PipeWire), a closed one
// costs nothing, and the note that opens it again is heard whole, 3 to 25 ms later.
inline constexpr std::chrono::milliseconds default_quiet_spell{3000};

class SdlSpeaker final : public Speaker {
public:
    // Starts opening the device and returns at once. `clock` times the callbacks and, unless
    // `change_stamps` is given, stamps the changes; any steady clock will do (tests drive one by
    // hand), the same for both. The device is closed once the speaker has been exact silence for
    // `quiet_spell` of real time.
    explicit SdlSpeaker(
        SteadyClock clock = [] { return std::chrono::steady_clock::now(); },
        std::chrono::milliseconds quiet_spell = default_quiet_spell,
        SteadyClock change_stamps = {});
    // Silences the speaker, waits (a second at most, and only while there is sound left to hear)
    // for the last note to be heard out, and leaves the closing to the device's thread: it never
    // waits for the sound system to close.
    ~SdlSpeaker() override;
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    void sound(std::int16_t hertz) override;
    void silence() override;

    // Waits until the device is first open and playing (its callback has begun) or has failed to
    // open; whether it plays.
    bool wait_until_open();
    // Silences, lets the fade and every change made so far be rendered, closes the device and
    // waits for all of that; afterwards the speaker is silent for good.
    void close();

    // See devices::fade_out_for_exit(): the latest speaker still alive fades out.
    static void fade_out_for_exit();

private:
    struct DeviceKeeper;

    void stop_hushing();
    void request_close();

    std::shared_ptr<DeviceKeeper> keeper_;
    std::thread keeper_thread_;
};

} // namespace ostavel::devices
