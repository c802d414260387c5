#pragma once

// The keeper of a sound device, one for every native speaker (SDL's on POSIX systems, waveOut's on
// Windows): the thread that opens the device, plays it, closes it after a quiet spell and opens
// it again for the next note, and the end of the program's sound. Each system supplies only its
// device calls (a SoundSystem that opens a SoundDevice); the square wave and its timing are the
// stream's (speaker_stream.h).
//
// The speaker's words:
//
// - settled: a device just opened fills its ring in a burst; it has settled once it asks for its
//   buffers at its own pace. Changes wait in the queue until then.
// - heard out: exact silence has followed the last sound through the device's whole ring and one
//   buffer more, and no sound waits in the queue: nothing the game made is still to come out of
//   the device. A note queued while the device opens counts as sound until it has been heard.
// - quiet spell: how long the speaker stays heard out, device open, before the keeper closes the
//   device to spare the wake-ups an open device costs.
// - hush: the end's silence, at a moment. What the game made before it is still played (a note
//   waiting for a device that is still opening too), the note sounding then fades out as any
//   note stops, and nothing made after it sounds.
// - the end: a hush at the moment the end comes, a wait until heard out, the device closed and
//   the keeper's thread joined; each wait bounded, so that no sound system holds the program up.

#include "devices/speaker/speaker.h"
#include "devices/speaker/speaker_stream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace ostavel::devices {

// What every native speaker asks of its device, and how long it keeps it, in one place.
//
// Longer than any silence the game makes between two of its notes (the Weaving's 2000 ms between
// a trim's two beeps), so that no ritual waits for the device, and short enough that a prompt
// read after a note soon costs nothing: an open device, silent, keeps the audio thread and a
// sound server busy (5 to 9 % of a core together through PulseAudio or PipeWire), a closed one
// costs nothing, and the note that opens it again is heard whole, 3 to 25 ms later.
inline constexpr std::chrono::milliseconds default_quiet_spell{3000};
inline constexpr int device_sample_rate = 48000;
// 20 ms a buffer at 48 kHz. A change is heard the depth of the device's ring after it is made
// (a card rings two buffers) and a buffer more, and each buffer costs the device's thread and a
// sound server a wake-up. With buffers of 10 ms a beep came 17 ms sooner through PulseAudio
// (30 on a card), but on two busy cores PulseAudio ran out of them within the Weaving's notes in
// every play: a gap in a note is heard, a beep a little later hardly.
inline constexpr int device_buffer_samples = 960;

// How long the end waits for what is still to be heard: a note made while the device was opening
// is heard late by as long as it waited, up to the stream's longest wait, and then its fade.
inline constexpr auto longest_hearing_out =
    SpeakerStream::longest_wait + std::chrono::milliseconds{200};
// How long the end waits, once the sound is heard out, for the system to close its device and let
// the keeper's thread end. A healthy device closes in a few tens of milliseconds.
inline constexpr std::chrono::milliseconds longest_closing{250};

// Where a device's samples come from. A device calls it for each buffer, from its own callback or
// from the keeper's thread.
class SampleSource {
public:
    // Renders the next samples; `at` is the moment they stand for: the time of the callback, or
    // the time on the device's own sample clock.
    virtual void render(std::span<std::int16_t> out, SteadyTime at) = 0;

protected:
    ~SampleSource() = default;
};

// Sleeps for up to the time given, and less when the keeper is asked to close.
using Nap = std::function<void(std::chrono::milliseconds)>;

// One opening of a system's sound device, closed by its destructor. Used on the keeper's thread.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;

    virtual int sample_rate() const = 0;
    virtual int buffer_samples() const = 0;
    // How much sound the device's ring holds at least. The stream counts the ring by the burst of
    // buffers that fills it when the device starts, which shows too few when something else fills
    // the ring first: the keeper itself, for a device it feeds, or the system's own silence while
    // the device is paused (SDL 2.32's).
    virtual std::chrono::microseconds least_ring() const { return {}; }
    // Starts the device asking for samples.
    virtual void play() = 0;
    // Keeps the device playing for up to `longest`: a device with a callback of its own naps, one
    // that the keeper feeds hands it every buffer it has played out and waits for the next to be.
    // False when the device has failed.
    virtual bool serve(std::chrono::milliseconds longest, const Nap& nap) = 0;
    // Stops the device if `quiet` holds at a moment when no render can come between the look and
    // the stop; whether it stopped.
    virtual bool pause_if(const std::function<bool()>& quiet) = 0;
};

// A system's sound: its default device, opened for the keeper on the keeper's thread.
class SoundSystem {
public:
    virtual ~SoundSystem() = default;

    // Nothing when no device opens.
    virtual std::unique_ptr<SoundDevice> open(SampleSource& source) = 0;
};

class DeviceKeeper {
public:
    // Starts the keeper's thread, which opens the device at once. `stamps` tells when each change
    // is made; the device is closed once the speaker has been heard out for `quiet_spell`.
    DeviceKeeper(std::unique_ptr<SoundSystem> system, std::chrono::milliseconds quiet_spell,
                 SteadyClock stamps);
    // The end, if it has not come yet. A keeper that does not end within the end's bounds ends
    // the process here, with a failure: no thread is ever left running.
    ~DeviceKeeper();
    DeviceKeeper(const DeviceKeeper&) = delete;
    DeviceKeeper& operator=(const DeviceKeeper&) = delete;

    // A pitch from now on, or silence (0); never waits for the device.
    void push(double hertz);
    // Waits until the device is first open and playing or has failed to open; whether it plays.
    bool wait_until_open();
    // Whether a device is open now (it is closed after a quiet spell).
    bool device_open() const;

    // The end: a hush now, the sound heard out, the device closed, the thread joined, each within
    // its bound. Any thread may call it, any number of times; whether the keeper has ended (false
    // only when the system still holds it: the process must then end without destructors).
    bool end();
    // The end without its bounds, and without the hush: every change made so far is played out.
    void close();
    // The sound's part of the end, for a signal handler: a hush now and the wait until it is heard
    // out. Async-signal-safe.
    void hush_for_exit();
    // hush_for_exit() of the latest keeper still alive. Async-signal-safe.
    static void hush_latest_for_exit();

private:
    struct Kept;

    bool join_within(std::chrono::milliseconds longest);

    std::shared_ptr<Kept> kept_;
    std::thread thread_;
    // Set once, by the constructor; the thread is joined once, by whoever ends the keeper first.
    bool thread_started_ = false;
    std::once_flag joined_;
};

} // namespace ostavel::devices
