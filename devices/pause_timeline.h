#pragma once

#include "devices/monotonic_time.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace ostavel::devices {

// How many times so far the game has waited for the player: a prompt that found no key typed
// and had to wait for one. The keyboards count them (see DecodedKeyboard), and a clock reads the
// count of a keyboard that outlives it. A plain pointer leaves the clock no member to destroy
// after its own destructor has run (the terminal's clock poisons itself there in a sanitized
// build).
using PlayerWaits = const std::uint64_t*;

// The game's own time. On the machine the game was made for, nothing it does between two sounds
// or pauses takes any time worth hearing: only its pauses and its waits for the player do. So the
// sounds and pauses that follow one another with no wait for the player between them keep to one
// timeline: a pause ends its length after the sound or the pause before it, and a sound made
// after a pause is stamped with that pause's end. A machine too busy to run the game for a few
// milliseconds (between a note's start and its pause, or on waking from one) then lengthens no
// note, and the small lateness of every wake-up does not add up over a run of them.
class PauseTimeline {
public:
    // Longer than this between two of the game's steps, with no wait for the player between them,
    // is no hiccup of a busy machine but a stop (the program suspended, a terminal that would not
    // take the output): the timeline starts afresh from it instead of catching up, so that what
    // follows keeps its pace.
    static constexpr std::chrono::milliseconds longest_stall{250};

    // The deadline of a pause of `length` begun `now`, after `waits` waits for the player.
    MonotonicTime deadline_after(MonotonicTime now, std::chrono::milliseconds length,
                                 std::uint64_t waits) {
        const MonotonicTime start = follows_on(now, waits) ? latest_->at : now;
        latest_ = Step{start + length, waits};
        return latest_->at;
    }

    // The game's own time for a sound made `now`, after `waits` waits for the player: the time
    // of the step it follows on (the end of the pause just over, or a sound made just before);
    // otherwise now, from which the next pause is timed.
    MonotonicTime game_time(MonotonicTime now, std::uint64_t waits) {
        if (!follows_on(now, waits))
            latest_ = Step{now, waits};
        return latest_->at;
    }

private:
    // The game's latest step: the deadline of a pause, or the time of a sound that began afresh.
    struct Step {
        MonotonicTime at;
        std::uint64_t waits;
    };

    bool follows_on(MonotonicTime now, std::uint64_t waits) const {
        return latest_ && latest_->waits == waits && latest_->at <= now &&
               now - latest_->at < longest_stall;
    }

    std::optional<Step> latest_;
};

// The game's timeline as a system's clock keeps it: on the monotonic clock, counting the waits of
// the keyboard behind `player_waits`. With no keyboard it starts afresh only after a stall.
class ClockTimeline {
public:
    explicit ClockTimeline(PlayerWaits player_waits) : player_waits_(player_waits) {}

    // The deadline of a pause of `length` begun now.
    MonotonicTime deadline_after(std::chrono::milliseconds length) {
        return timeline_.deadline_after(monotonic_now(), length, waits_so_far());
    }

    // The game's own time for a sound made now.
    MonotonicTime game_time() { return timeline_.game_time(monotonic_now(), waits_so_far()); }

private:
    std::uint64_t waits_so_far() const { return player_waits_ != nullptr ? *player_waits_ : 0; }

    PlayerWaits player_waits_;
    PauseTimeline timeline_;
};

} // namespace ostavel::devices
