#include "devices/speaker/speaker_stream.h"

#include <algorithm>
#include <cmath>

namespace ostavel::devices {

namespace {

// A device that has taken this many buffers without once waiting for its ring to drain is taken
// to have settled all the same (one that is not paced by a clock, or a clock moved by hand).
constexpr std::uint64_t longest_burst = 64;
// How far a card's clock may run from ours that the stream follows between notes without a
// timed silence losing more than a millisecond in two seconds. Cards keep within a tenth of it.
constexpr double largest_drift = 0.0005;

} // namespace

void ChangeQueue::push(SpeakerChange change) {
    const std::lock_guard lock(mutex_);
    if (count_ == capacity) {
        if (ring_[first_].hertz > 0.0)
            --sounds_;
        first_ = (first_ + 1) % capacity;
        --count_;
    }
    ring_[(first_ + count_) % capacity] = change;
    ++count_;
    if (change.hertz > 0.0)
        ++sounds_;
}

std::optional<std::size_t> ChangeQueue::try_take(std::span<SpeakerChange> room) {
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    const std::size_t taken = std::min(room.size(), count_);
    std::uint32_t sounds = 0;
    for (std::size_t i = 0; i < taken; ++i) {
        room[i] = ring_[(first_ + i) % capacity];
        sounds += room[i].hertz > 0.0 ? 1 : 0;
    }
    first_ = (first_ + taken) % capacity;
    count_ -= taken;
    sounds_ -= sounds;
    return taken;
}

bool ChangeQueue::empty() {
    const std::lock_guard lock(mutex_);
    return count_ == 0;
}

std::optional<bool> ChangeQueue::try_any_waiting() {
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    return count_ > 0;
}

bool ChangeQueue::discard_if_all_silent() {
    const std::lock_guard lock(mutex_);
    if (sounds_ > 0)
        return false;
    count_ = 0;
    return true;
}

void ChangeQueue::clear() {
    const std::lock_guard lock(mutex_);
    count_ = 0;
    sounds_ = 0;
}

SpeakerStream::SpeakerStream(int sample_rate, int buffer_samples, StreamSignals& signals,
                             std::chrono::microseconds least_ring)
    : wave_(sample_rate), signals_(signals), sample_rate_(sample_rate),
      longest_buffer_(static_cast<std::size_t>(std::max(buffer_samples, 1))),
      least_ring_buffers_(static_cast<std::uint32_t>(
          std::ceil(std::chrono::duration<double>(least_ring).count() * sample_rate_ /
                    static_cast<double>(longest_buffer_)))) {
    // Until the burst shows the ring, it is taken to be the least it can be.
    signals_.ring_buffers = std::max<std::uint32_t>(1, least_ring_buffers_);
}

void SpeakerStream::render(std::span<std::int16_t> out, SteadyTime now, ChangeQueue& changes) {
    const std::uint64_t this_render = ++renders_begun_;
    follow_pace(now, out.size());
    const bool was_idle = idle();
    // Changes left waiting while the device settles keep the stream from counting as quiet.
    bool busy = false;
    if (hushed_) {
        drop_all(changes);
    } else if (settled()) {
        // A sound about to be taken is no longer waiting, and not yet placed: the stream stops
        // counting as heard out first, so that no one sees the sound as neither.
        if (changes.has_sound())
            signals_.silent_renders = 0;
        const auto hush = signals_.hush_at.load();
        busy = hush == StreamSignals::no_hush
                   ? take(changes)
                   : take_until_hush(changes, SteadyTime{SteadyTime::duration{hush}});
    } else {
        busy = changes.try_any_waiting().value_or(true);
    }
    render_between_changes(out);

    const bool quiet = was_idle && !busy && wave_.silent();
    if (quiet)
        last_quiet_render_ = this_render;
    else
        last_busy_render_ = this_render;
    // Silence with nothing to come: a note placed ahead is still to be heard.
    const bool silent_for_now =
        idle() && std::all_of(out.begin(), out.end(), [](auto s) { return s == 0; });
    const auto silent = signals_.silent_renders.load();
    signals_.silent_renders = silent_for_now ? std::max(silent, silent + 1) : 0;
}

void SpeakerStream::follow_pace(SteadyTime now, std::size_t samples) {
    longest_buffer_ = std::max(longest_buffer_, samples);
    if (!started_at_) {
        started_at_ = now;
        last_render_at_ = now;
    }
    const double waited = std::chrono::duration<double>(now - last_render_at_).count();
    last_render_at_ = now;
    const double lead = static_cast<double>(position_) - seconds_since_start(now) * sample_rate_;
    if (!settled())
        settle(waited * sample_rate_, lead, static_cast<double>(samples));
    leads_[next_lead_] = lead;
    next_lead_ = (next_lead_ + 1) % paces_kept;
    leads_count_ = std::min(leads_count_ + 1, paces_kept);
}

// The device fills its ring in a burst, then calls back at its pace. A render that waited half a
// buffer or more shows the pace (the ring was full and the card drained it to make room) once the
// next render confirms it, showing the stream no further ahead than before: a busy machine that
// holds up the audio thread in the middle of the burst makes a wait too, but the burst then goes
// on, and the stream runs further ahead. The renders that came at once while the ring filled
// tell its depth.
void SpeakerStream::settle(double waited_samples, double lead, double samples) {
    const double half = samples / 2.0;
    const auto settle_with = [this](std::uint32_t ring) {
        signals_.ring_buffers = std::max(ring, least_ring_buffers_);
        settled_ = true;
    };
    if (renders_begun_ >= longest_burst) {
        settle_with(static_cast<std::uint32_t>(renders_begun_ - 1));
        return;
    }
    if (pace_shown_) {
        const auto kept = std::span{leads_}.first(leads_count_);
        if (lead <= *std::max_element(kept.begin(), kept.end()) + half) {
            settle_with(renders_at_once_ + 1);
            return;
        }
    }
    pace_shown_ = waited_samples >= half;
    if (!pace_shown_ && renders_begun_ > 1)
        ++renders_at_once_;
}

double SpeakerStream::seconds_since_start(SteadyTime time) const {
    return std::chrono::duration<double>(time - *started_at_).count();
}

// The line as the latest callbacks draw it: a change made just after a callback waits a whole
// buffer for the next, whose first sample stands at most this far ahead of the clock.
double SpeakerStream::safe_offset() const {
    const auto kept = std::span{leads_}.first(leads_count_);
    const double highest = *std::max_element(kept.begin(), kept.end());
    return highest + static_cast<double>(longest_buffer_) +
           std::chrono::duration<double>(placement_margin).count() * sample_rate_;
}

// Whether it placed anything.
bool SpeakerStream::take(ChangeQueue& changes) {
    std::array<SpeakerChange, ChangeQueue::capacity> arrived;
    const auto taken = changes.try_take(std::span{arrived}.first(placed_.size() - placed_count_));
    if (!taken)
        return false;
    for (const auto& change : std::span{arrived}.first(*taken))
        place(change);
    return *taken > 0;
}

// The program is ending: the changes made before the hush are placed as any other, the hush is a
// silence (the note sounding fades out there), and nothing made after it sounds. Whether it placed
// anything.
bool SpeakerStream::take_until_hush(ChangeQueue& changes, SteadyTime hush) {
    const std::size_t room = placed_.size() - placed_count_;
    // One place is kept for the hush's own silence; a full stream takes its changes next time.
    if (room < 2)
        return false;
    std::array<SpeakerChange, ChangeQueue::capacity> arrived;
    const auto taken = changes.try_take(std::span{arrived}.first(room - 1));
    if (!taken)
        return false;
    bool after_hush = false;
    bool placed = false;
    for (const auto& change : std::span{arrived}.first(*taken)) {
        if (change.at < hush) {
            place(change);
            placed = true;
        } else {
            after_hush = true;
        }
    }
    // Fewer taken than there was room for: nothing made before the hush is left waiting.
    if (!after_hush && *taken == room - 1)
        return placed;
    hushed_ = true;
    // A silent stream stays as it is, heard out already.
    if (idle())
        return placed;
    place({hush, 0.0});
    return true;
}

void SpeakerStream::drop_all(ChangeQueue& changes) {
    std::array<SpeakerChange, ChangeQueue::capacity> dropped;
    changes.try_take(dropped);
}

void SpeakerStream::place(const SpeakerChange& change) {
    // Stamps come in order; one taken from a pause's deadline may stand a little before the
    // stamp of the change made just before that pause ended.
    const double at = std::max(seconds_since_start(change.at), last_change_at_.value_or(-1e300));
    const double safe = safe_offset();
    if (idle())
        begin_run(at, safe);
    const auto sample_at = [&] {
        return static_cast<std::int64_t>(std::llround(at * sample_rate_ + *pace_offset_ + delay_));
    };
    auto sample = sample_at();
    // A change that falls in samples already rendered waited for the device (while it opened or
    // filled its ring), or was made just before a stall: it and every change after it are placed
    // later by as much, so that the run keeps its lengths, up to the longest wait.
    const std::int64_t earliest = std::max(position_, last_placed_at_);
    if (sample < earliest) {
        const double most = std::chrono::duration<double>(longest_wait).count() * sample_rate_;
        delay_ = std::min(delay_ + static_cast<double>(earliest - sample), std::max(delay_, most));
        sample = std::max(earliest, sample_at());
    }
    placed_[(placed_first_ + placed_count_) % placed_.size()] = Placed{sample, change.hertz};
    ++placed_count_;
    last_placed_at_ = sample;
    last_change_at_ = at;
}

// A run of notes begins after a silence: the line may move, as little as keeps the distances the
// game meant. It is drawn afresh for the first note and after a long silence. After a shorter one
// it follows the device's pace by no more than a card's clock can drift over the silence, either
// way, so that a timed pause keeps its length: a sound server's callbacks come a millisecond or
// two early now and then, which shows the pace higher than it is. A change that still falls in
// samples already rendered is placed later, with the rest of its run (see place()).
void SpeakerStream::begin_run(double at, double safe) {
    const double realign = std::chrono::duration<double>(realign_after_quiet).count();
    if (!pace_offset_ || !last_change_at_ || at - *last_change_at_ >= realign) {
        pace_offset_ = safe;
        delay_ = 0.0;
        return;
    }
    const double drift = (at - *last_change_at_) * largest_drift * sample_rate_;
    pace_offset_ = std::clamp(safe, *pace_offset_ - drift, *pace_offset_ + drift);
}

void SpeakerStream::render_between_changes(std::span<std::int16_t> out) {
    std::size_t done = 0;
    while (placed_count_ > 0) {
        const Placed next = placed_[placed_first_];
        const auto offset = static_cast<std::size_t>(next.at - position_);
        if (offset >= out.size())
            break;
        wave_.render(out.subspan(done, offset - done));
        done = offset;
        if (next.hertz > 0.0)
            wave_.start(next.hertz);
        else
            wave_.stop();
        placed_first_ = (placed_first_ + 1) % placed_.size();
        --placed_count_;
    }
    wave_.render(out.subspan(done));
    position_ += static_cast<std::int64_t>(out.size());
}

} // namespace ostavel::devices
