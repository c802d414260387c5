#include "game/weaving.h"

#include "runtime/console.h"
#include "runtime/input.h"
#include "runtime/sound.h"

namespace ostavel::game {

using namespace ostavel::runtime;

void weaving_scene(const GameState&) {}
void trim_roots(RitualScores&) {}
void weave_branches(RitualScores&) {}
void finish_ritual(const GameState&, RitualScores&) {}
bool play_pipe(RitualScores&) { return false; }
void throw_nets(RitualScores&) {}
void elder_verdict(const GameState&, const RitualScores&) {}
std::int16_t ritual_total(const GameState&, const RitualScores&) { return 0; }

} // namespace ostavel::game
