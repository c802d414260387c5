#include "game/link_in_point.h"

#include "runtime/console.h"
#include "runtime/input.h"

namespace ostavel::game {

using namespace ostavel::runtime;

void link_in_point_scene(LinkInPointStart) {}

} // namespace ostavel::game
