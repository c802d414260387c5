#pragma once

// The speaker's changes on their way from the game to the sound card. The game stamps each change
// with the steady clock and never waits; the audio callback places each one at the sample where
// that moment falls in the stream and renders the square wave around it. A note thus lasts the
// samples its length asks for, wherever the callback's buffers begin and end.
//
// Where a moment falls is a line from the clock to the stream, drawn from the device's own pace:
// a card asks for a buffer whenever one has been played out of its ring, so the stream's position
// at each callback, less the clock's time, can only rise as high as the ring lets it (a callback
// that comes late sits below). A change is placed as far behind the highest of them as the wait
// for the next callback can be, and never closer: then no change can fall in a buffer already
// rendered, and every change of a run of notes is placed by the same line, to the sample.

#include "devices/speaker/square_wave.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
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
    // Whether a change waiting sounds a note. Lock-free: a signal handler may ask.
    bool has_sound() const { return sounds_.load() > 0; }
    // Whether any change waits; nothing when the game is pushing at this very moment.
    std::optional<bool> try_any_waiting();
    // Empties the queue when every change waiting is a silence, which changes nothing for a
    // speaker already silent; whether it is empty now.
    bool discard_if_all_silent();
    void clear();

private:
    std::mutex mutex_;
    std::array<SpeakerChange, capacity> ring_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // How many of the changes waiting sound a note.
    std::atomic<std::uint32_t> sounds_{0};
};

// What the audio callback and the program's end tell each other without a lock: a signal handler
// reads and writes these, so they are lock-free atomics and nothing else.
struct StreamSignals {
    static constexpr SteadyTime::rep no_hush = std::numeric_limits<SteadyTime::rep>::max();
    // The program is ending: silence from this moment on (the steady clock's count), and no
    // change made after it. The changes made before it are played as they would have been.
    std::atomic<SteadyTime::rep> hush_at{no_hush};
    // Renders in a row, up to the last, that were exact silence from first sample to last and
    // left nothing placed ahead to be played.
    std::atomic<std::uint32_t> silent_renders{0};
    // How many buffers the device took at once when it started playing: the depth of its ring
    // (or the least the stream was told to take it to have, if that is deeper).
    std::atomic<std::uint32_t> ring_buffers{1};

    // Whether the last sound has been heard: exact silence has followed it through the whole
    // ring, and through one buffer more.
    bool heard_out() const { return silent_renders.load() > ring_buffers.load(); }
    // The first hush asked is the one kept.
    void hush(SteadyTime at) {
        auto none = no_hush;
        hush_at.compare_exchange_strong(none, at.time_since_epoch().count());
    }
};
static_assert(std::atomic<SteadyTime::rep>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// The audio callback's side: one per opening of the device, used by the audio thread alone (but
// the counters any thread may read).
class SpeakerStream {
public:
    // `buffer_samples` is the length of the device's buffers, as it promised them. The device's
    // ring is taken to be at least `least_ring` deep, whatever the burst at its start shows: a
    // device that took buffers from someone else before its first callback (SDL's own silence,
    // while it is paused) shows a shorter burst than its ring.
    SpeakerStream(int sample_rate, int buffer_samples, StreamSignals& signals,
                  std::chrono::microseconds least_ring = {});

    // Renders the samples that follow those rendered before; `now` is the time of this call.
    void render(std::span<std::int16_t> out, SteadyTime now, ChangeQueue& changes);

    // Whether the device has shown its pace: until it has, changes wait in the queue (a device
    // fills its ring in a burst when it starts, and a line drawn from the burst would be wrong).
    bool settled() const { return settled_.load(); }
    // Renders counted from the first; any thread may ask. Taken after the last change has been
    // pushed, it marks the point from which quiet_since() can tell that change has been heard out.
    std::uint64_t renders_begun() const { return renders_begun_.load(); }
    // Whether a render begun after render number `mark` found no change waiting and left the
    // stream exact silence (nothing sounding, fading or placed ahead). Any thread may ask.
    bool quiet_since(std::uint64_t mark) const { return last_quiet_render_.load() > mark; }
    // Whether a render begun after render number `mark` was not quiet in that sense: it took a
    // change, or left the stream sounding. Any thread may ask.
    bool busy_since(std::uint64_t mark) const { return last_busy_render_.load() > mark; }

    // A silence longer than any the game times between two sounds (its longest is a silent pause
    // of 2000 ms within the Weaving's beeps): after one, the line may be drawn afresh, which
    // changes no distance the game meant. A note made after it is placed by the device's latest
    // pace, and loses any delay the notes before it took on while the device was opening.
    static constexpr std::chrono::milliseconds realign_after_quiet{3000};
    // Changes that waited for the device (opening slowly, or still filling its ring) are heard
    // late by as long as they waited, up to this; what waited longer is cut.
    static constexpr std::chrono::milliseconds longest_wait{3000};
    // Beyond the wait for the next callback, a change is placed this much later still: room for
    // the card's clock running a little fast against ours over a run of notes, for a sound
    // server's callbacks, which come a couple of milliseconds early now and then, and for the
    // game's thread woken late by a busy machine (on two cores with four busy loops beside the
    // game, one of its pauses in twenty-five ended more than 3 ms late, the latest 6.2 ms). A
    // change that reaches the stream later than this after its time may fall in samples already
    // rendered, and the note before it is heard that much longer.
    static constexpr std::chrono::microseconds placement_margin{8000};

private:
    struct Placed {
        std::int64_t at;
        double hertz;
    };

    void follow_pace(SteadyTime now, std::size_t samples);
    void settle(double waited_samples, double lead, double samples);
    bool take(ChangeQueue& changes);
    bool take_until_hush(ChangeQueue& changes, SteadyTime hush);
    void drop_all(ChangeQueue& changes);
    void place(const SpeakerChange& change);
    void begin_run(double at, double safe);
    double seconds_since_start(SteadyTime time) const;
    double safe_offset() const;
    void render_between_changes(std::span<std::int16_t> out);
    bool idle() const { return placed_count_ == 0 && !wave_.on(); }

    SquareWave wave_;
    StreamSignals& signals_;
    double sample_rate_;
    std::size_t longest_buffer_;
    std::uint32_t least_ring_buffers_;
    std::int64_t position_ = 0;

    // The device's pace: when it first called back, when it last did, and the stream's lead over
    // the clock at its latest callbacks (position less elapsed time, in samples).
    std::optional<SteadyTime> started_at_;
    SteadyTime last_render_at_{};
    static constexpr std::size_t paces_kept = 32;
    std::array<double, paces_kept> leads_{};
    std::size_t leads_count_ = 0;
    std::size_t next_lead_ = 0;
    std::atomic<bool> settled_{false};
    // While the device fills its ring: whether the latest render waited as a card's pace makes
    // it, and how many came at once after the one before.
    bool pace_shown_ = false;
    std::uint32_t renders_at_once_ = 0;
    bool hushed_ = false;

    // The line: a change made `t` seconds after the start is placed at sample
    // t * rate + pace_offset_ + delay_. Set when the first change is placed; kept for a run of
    // notes. The first part follows the device's pace; the second is how much later the notes
    // are heard for having waited for the device, kept until a long silence.
    std::optional<double> pace_offset_;
    double delay_ = 0.0;
    // The time of the latest change placed, in seconds since the start.
    std::optional<double> last_change_at_;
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
