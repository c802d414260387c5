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
// end(), an end by a signal through hush_for_exit().

#include "devices/speaker/device_keeper.h"
#include "devices/speaker/kept_speaker.h"
#include "devices/speaker/speaker.h"

#include <chrono>

namespace ostavel::devices {

class SdlSpeaker final : public KeptSpeaker {
public:
    // Starts opening the device and returns at once. `clock` times the callbacks and, unless
    // `change_stamps` is given, stamps the changes; any steady clock will do (tests drive one by
    // hand), the same for both. The device is closed once the speaker has been heard out for
    // `quiet_spell` of real time.
    explicit SdlSpeaker(
        SteadyClock clock = [] { return std::chrono::steady_clock::now(); },
        std::chrono::milliseconds quiet_spell = default_quiet_spell,
        SteadyClock change_stamps = {});

    // See devices::hush_for_exit(): the speaker made first while no other was alive hushes.
    static void hush_for_exit();
};

} // namespace ostavel::devices
