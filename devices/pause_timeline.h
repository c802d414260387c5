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

    // A clock that sees every wait for the player can keep the rhythm for longer, until it
    // breaks it itself (break_rhythm), so that neither a late wake-up nor the game's own work on
    // a starved machine moves the timeline.
    explicit PauseTimeline(std::chrono::nanoseconds gap = rhythm_gap) : gap_(gap) {}

    // The deadline of a pause of `length` that begins `now`; the next pause may follow on it.
    MonotonicTime deadline_after(MonotonicTime now, std::chrono::milliseconds length) {
        const MonotonicTime deadline = timed_from(now).value_or(now) + length;
        anchor_ = Anchor{deadline, deadline};
        anchored_ = true;
        return deadline;
    }

    // The game's own time for something done `now`: the deadline of the pause that has just
    // ended, when this follows it within the rhythm's gap; otherwise now.
    MonotonicTime game_time(MonotonicTime now) const {
        const auto from = timed_from(now);
        return from && *from <= now ? *from : now;
    }

    // The game's own time for a change of the speaker made `now`, which a pause that follows it
    // within the rhythm's gap is timed from: the note then lasts exactly its pause, whatever the
    // clock's grain (a browser's reads to a millisecond at worst) and whatever the game wrote
    // between the two.
    MonotonicTime stamp_change(MonotonicTime now) {
        const MonotonicTime stamp = game_time(now);
        anchor_ = Anchor{stamp, now};
        anchored_ = true;
        return stamp;
    }

    // The game waited for the player: what comes next starts afresh.
    void break_rhythm() { anchored_ = false; }

private:
    // What the next pause is timed from when it follows at once, and the moment from which the
    // rhythm's gap counts.
    struct Anchor {
        MonotonicTime at{};
        MonotonicTime since{};
    };

    std::optional<MonotonicTime> timed_from(MonotonicTime now) const {
        if (anchored_ && now - anchor_.since < gap_)
            return anchor_.at;
        return std::nullopt;
    }

    std::chrono::nanoseconds gap_;
    // Not a std::optional: GCC 12 at -O3 takes an optional pair for one that may be read unset.
    Anchor anchor_;
    bool anchored_ = false;
};

} // namespace ostavel::devices
