#pragma once

// The speaker's changes on their way from the game to the sound card. The game stamps each change
// with the steady clock and never waits; the audio callback places each one at the sample where
// that moment falls in the stream and renders the square wave around it. A note thus lasts the
// samples its length asks for, wherever the callback's buffers begin and end.

#include "devices/speaker/square_wave.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace ostavel::devices {

using SteadyTime = std::chrono::steady_clock::time_point;

// A pitch from a moment on, or silence from it (0 Hz).
struct SpeakerChange {
    SteadyTime at;
    double hertz = 0.0;
};

// Hands changes from the game's thread to the audio callback. Pushing waits at most for the
// callback to copy a few changes out; the callback never waits at all.
class ChangeQueue {
public:
    static constexpr std::size_t capacity = 64;

    // When the queue is full (nothing has taken changes for a long while: the device is still
    // opening, or never opened) the oldest change is dropped. What is left is the latest part of
    // the sequence, which ends in the same state, so a dropped change cannot leave a note on.
    void push(SpeakerChange change);
    // Moves the oldest waiting changes into `room`, as many as fit, and tells how many; nothing
    // when the game is pushing at this very moment (the changes are then taken next time).
    std::optional<std::size_t> try_take(std::span<SpeakerChange> room);
    bool empty();
    // Empties the queue when every change waiting is a silence, which changes nothing for a
    // speaker already silent; whether it is empty now.
    bool discard_if_all_silent();
    void clear();

private:
    std::mutex mutex_;
    std::array<SpeakerChange, capacity> ring_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// The audio callback's side: one per open device, used by the audio thread alone (but quiet()).
class SpeakerStream {
public:
    // `latency_samples` is how far behind the clock changes are placed, so that a change made
    // just before a callback still falls in a buffer not yet rendered; two callback buffers'
    // worth covers a callback that comes a little late.
    //
    // `longest_delay` is for a stream begun because changes arrived (a device opened for them):
    // when the first change it takes would fall before its first sample, that change and every
    // one after it are placed later by as much, up to `longest_delay`. The sequence made while
    // the device was opening is then heard whole and a little late, each note and each gap its
    // own length, instead of losing its start. With 0, a change keeps its time and whatever fell
    // before the stream's start is cut.
    SpeakerStream(int sample_rate, int latency_samples,
                  std::chrono::nanoseconds longest_delay = std::chrono::nanoseconds{0});

    // Renders the samples that follow those rendered before; `now` is the time of this call.
    void render(std::span<std::int16_t> out, SteadyTime now, ChangeQueue& changes);

    // Renders counted from the first; any thread may ask. Taken after the last change has been
    // pushed, it marks the point from which quiet_since() can tell that change has been heard out.
    std::uint64_t renders_begun() const { return renders_begun_.load(); }
    // Whether a render begun after render number `mark` found no change waiting and left the
    // stream exact silence (nothing sounding, fading or placed ahead). Any thread may ask.
    bool quiet_since(std::uint64_t mark) const { return last_quiet_render_.load() > mark; }
    // Whether a render begun after render number `mark` was not quiet in that sense: it took a
    // change, or left the stream sounding. Any thread may ask.
    bool busy_since(std::uint64_t mark) const { return last_busy_render_.load() > mark; }
    // Samples rendered so far.
    std::int64_t position() const { return position_; }

private:
    // Where the steady clock stands against the stream: `time` falls at sample `position`.
    struct Anchor {
        SteadyTime time;
        double position;
    };
    struct Placed {
        std::int64_t at;
        double hertz;
    };

    void follow_clock(SteadyTime now);
    void catch_up(const SpeakerChange& first);
    void place(std::span<const SpeakerChange> arrived);
    std::int64_t sample_at(SteadyTime time) const;
    void render_between_changes(std::span<std::int16_t> out);

    SquareWave wave_;
    int sample_rate_;
    int latency_samples_;
    std::int64_t longest_delay_samples_;
    // How much later than the clock says every change is placed: decided by the first change
    // taken, then kept for the stream's life, so that lengths stay exact.
    bool delay_decided_ = false;
    std::int64_t delay_samples_ = 0;
    std::int64_t position_ = 0;
    std::optional<Anchor> anchor_;
    // Placed changes not yet reached, in order; a change is placed no earlier than the one before.
    std::array<Placed, ChangeQueue::capacity> placed_{};
    std::size_t placed_first_ = 0;
    std::size_t placed_count_ = 0;
    std::int64_t last_placed_at_ = 0;
    std::atomic<std::uint64_t> renders_begun_{0};
    std::atomic<std::uint64_t> last_quiet_render_{0};
    std::atomic<std::uint64_t> last_busy_render_{0};
};

} // namespace ostavel::devices
