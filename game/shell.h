#pragma once

#include "devices/program_end.h"
#include "game/game_state.h"

namespace ostavel::game {

// The title menu, the credits, Close, the player's name and the morning lines; then the travel
// network, which never returns.
void title_scene(GameState& game);

// The whole program on the session's devices: the console made ready, then the title scene, until
// one of the program's ends, which it returns.
devices::ProgramEnd play_from_title(GameState& game);

// The daily hub, the Glide Ships, the dock and the plaza; it calls the scenes of each place.
void travel_network(GameState& game);

} // namespace ostavel::game
