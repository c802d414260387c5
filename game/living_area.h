#pragma once

#include "game/game_state.h"

namespace ostavel::game {

// The friend's name, the friend's house with the number machine; returns to the plaza.
void living_area_scene(GameState& game);

// The festival and its eight-note pipe; returns to the living area's menu.
void festival_scene();

} // namespace ostavel::game
