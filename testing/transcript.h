#pragma once

// A game, or one scene of it, played on the simulated devices: keys in; the screen, the journal
// of lines, sounds and pauses, and the exit code out.

#include "devices/simulated/simulated.h"
#include "game/game_state.h"
#include "runtime/console.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostavel::testing {

class Transcript {
public:
    // `keys` are typed as the game asks for them: "\r" is Enter, "\x1b" Esc, "\b" Backspace,
    // "\x03" Ctrl-C, and devices::left_arrow and friends the extended keys.
    explicit Transcript(std::string_view keys = {}, int start_row = 1);

    // Runs `body` on these devices; the exit code when the program ended inside it (the ends,
    // or the keys running out at a prompt), nothing when `body` returned.
    std::optional<int> run(const std::function<void()>& body);

    // Every screen row written, scrolled-off rows included.
    std::vector<std::string> screen() const { return sim.screen.lines(); }
    // Lines as written, with "[tone 440 Hz]", "[pause 100 ms]", "[quiet]" and notices where they
    // happened; a line is cut where a sound or a pause fell inside it.
    std::vector<std::string> journal() const { return sim.journal.entries(); }
    // The journal from the first entry equal to `first` on (all of it when there is none).
    std::vector<std::string> journal_from(std::string_view first) const;
    // Only the sounds and pauses of the journal.
    std::vector<std::string> sounds() const;

    devices::SimulatedDevices sim;
    runtime::Session session;
    game::GameState game;
};

using Lines = std::vector<std::string>;

// Splits a block of lines at its line ends; a trailing line end adds no empty line.
Lines lines(std::string_view block);
// The parts one after another.
Lines joined(std::initializer_list<Lines> parts);
// The entries from the last one equal to `line` to the end; all of them when there is none.
Lines from_last(const Lines& entries, const std::string& line);
// The last `count` entries; all of them when there are fewer.
Lines last(const Lines& entries, std::size_t count);

} // namespace ostavel::testing
