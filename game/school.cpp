#include "game/school.h"

#include "runtime/console.h"
#include "runtime/input.h"
#include "runtime/sound.h"

namespace ostavel::game {

using namespace ostavel::runtime;

void school_scene(GameState&) {}

void library_scene() {}

} // namespace ostavel::game
