#pragma once

#include "devices/monotonic_time.h"

#include <chrono>
#include <optional>

namespace ostavel::devices {

// Pauses that follow one another with next to nothing between them, as the notes of a tune do,
// keep to one timeline: each ends its length after the deadline of the one before, so the small
// lateness of every wake-up does not add up over a run of them.
class PauseTimeline {
public:
    // Less than this between the end of one pause and the start of the next keeps the rhythm;
    // a pause after a key press, or after any real wait, starts afresh.
    static constexpr std::chrono::milliseconds rhythm_gap{5};

    // The deadline of a pause of `length` that begins `now`; the next pause may follow on it.
    MonotonicTime deadline_after(MonotonicTime now, std::chrono::milliseconds length) {
        const bool in_rhythm = last_deadline_ && now - *last_deadline_ < rhythm_gap;
        const MonotonicTime deadline = (in_rhythm ? *last_deadline_ : now) + length;
        last_deadline_ = deadline;
        return deadline;
    }

    // The game's own time for something done `now`: the deadline of the pause that has just
    // ended, when this follows it within the rhythm's gap; otherwise now.
    MonotonicTime game_time(MonotonicTime now) const {
        if (last_deadline_ && *last_deadline_ <= now && now - *last_deadline_ < rhythm_gap)
            return *last_deadline_;
        return now;
    }

private:
    std::optional<MonotonicTime> last_deadline_;
};

} // namespace ostavel::devices
