#pragma once

#include "game/game_state.h"

namespace ostavel::game {

// The School: lectures, the Weave study, the teaching lessons; returns to the hub.
void school_scene(GameState& game);

// The Library and the Prism Puzzle; returns to the School's later menu.
void library_scene();

} // namespace ostavel::game
