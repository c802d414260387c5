#include "devices/speaker/speaker_stream.h"

#include <algorithm>
#include <cmath>

namespace ostavel::devices {

void ChangeQueue::push(SpeakerChange change) {
    const std::lock_guard lock(mutex_);
    if (count_ == capacity) {
        first_ = (first_ + 1) % capacity;
        --count_;
    }
    ring_[(first_ + count_) % capacity] = change;
    ++count_;
}

std::optional<std::size_t> ChangeQueue::try_take(std::span<SpeakerChange> room) {
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    const std::size_t taken = std::min(room.size(), count_);
    for (std::size_t i = 0; i < taken; ++i)
        room[i] = ring_[(first_ + i) % capacity];
    first_ = (first_ + taken) % capacity;
    count_ -= taken;
    return taken;
}

bool ChangeQueue::empty() {
    const std::lock_guard lock(mutex_);
    return count_ == 0;
}

bool ChangeQueue::discard_if_all_silent() {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
        if (ring_[(first_ + i) % capacity].hertz > 0.0)
            return false;
    }
    count_ = 0;
    return true;
}

void ChangeQueue::clear() {
    const std::lock_guard lock(mutex_);
    count_ = 0;
}

SpeakerStream::SpeakerStream(int sample_rate, int latency_samples,
                             std::chrono::nanoseconds longest_delay)
    : wave_(sample_rate), sample_rate_(sample_rate), latency_samples_(latency_samples),
      longest_delay_samples_(
          std::llround(std::chrono::duration<double>(longest_delay).count() * sample_rate)) {}

void SpeakerStream::render(std::span<std::int16_t> out, SteadyTime now, ChangeQueue& changes) {
    const std::uint64_t this_render = ++renders_begun_;
    std::array<SpeakerChange, ChangeQueue::capacity> arrived;
    const auto taken =
        changes.try_take(std::span{arrived}.first(ChangeQueue::capacity - placed_count_));
    // The line from the clock to the stream is corrected only while nothing sounds or waits:
    // the start and the end of every note in a run are then placed by the same line, and each
    // length comes out exact whatever the callback's timing does meanwhile.
    const bool idle = taken && *taken == 0 && placed_count_ == 0 && !wave_.on();
    if (!anchor_ || idle)
        follow_clock(now);
    if (taken && *taken > 0) {
        if (!delay_decided_)
            catch_up(arrived[0]);
        place(std::span{arrived}.first(*taken));
    }
    render_between_changes(out);
    if (idle && wave_.silent())
        last_quiet_render_ = this_render;
    else
        last_busy_render_ = this_render;
}

void SpeakerStream::follow_clock(SteadyTime now) {
    const auto here = static_cast<double>(position_);
    if (!anchor_) {
        anchor_ = Anchor{now, here};
        return;
    }
    const double expected =
        anchor_->position +
        std::chrono::duration<double>(now - anchor_->time).count() * sample_rate_;
    const double lead = here - expected;
    // The stream has run ahead (callbacks in a burst, or a clock that stood still): a change
    // made now could fall in samples already rendered, so the line jumps to the stream at once.
    // Far behind (a stall of the sound system, a jump of the clock): draw the line afresh too.
    if (lead > latency_samples_ / 2.0 || lead < -4.0 * latency_samples_) {
        anchor_ = Anchor{now, here};
        return;
    }
    // Drift between the sound card's clock and ours, and the jitter of the callbacks: lean
    // towards the stream a little at every callback, which averages the jitter out.
    anchor_ = Anchor{now, expected + lead / 8.0};
}

void SpeakerStream::catch_up(const SpeakerChange& first) {
    delay_decided_ = true;
    const std::int64_t missed = position_ - sample_at(first.at);
    delay_samples_ = std::clamp<std::int64_t>(missed, 0, longest_delay_samples_);
}

std::int64_t SpeakerStream::sample_at(SteadyTime time) const {
    const double offset =
        std::chrono::duration<double>(time - anchor_->time).count() * sample_rate_;
    return std::llround(anchor_->position + offset) + latency_samples_ + delay_samples_;
}

void SpeakerStream::place(std::span<const SpeakerChange> arrived) {
    for (const auto& change : arrived) {
        // Never into samples already rendered, never before the change that came first.
        const std::int64_t at = std::max({sample_at(change.at), position_, last_placed_at_});
        placed_[(placed_first_ + placed_count_) % placed_.size()] = Placed{at, change.hertz};
        ++placed_count_;
        last_placed_at_ = at;
    }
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
