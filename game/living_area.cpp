#include "game/living_area.h"

#include "runtime/console.h"
#include "runtime/input.h"
#include "runtime/sound.h"

namespace ostavel::game {

using namespace ostavel::runtime;

void living_area_scene(GameState&) {}

void festival_scene() {}

} // namespace ostavel::game
