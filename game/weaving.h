#pragma once

#include "game/game_state.h"

#include <cstdint>

namespace ostavel::game {

// The scores of one ritual, all 0 when it starts.
struct RitualScores {
    std::int16_t trim_score = 0;
    std::int16_t weave_score = 0;
    std::int16_t pipe_score = 0;
    std::int16_t nets_score = 0;
};

// The Weaving: the Elder's greeting, then the ritual if the player is ready; returns to the hub.
void weaving_scene(const GameState& game);

void trim_roots(RitualScores& scores);
void weave_branches(RitualScores& scores);

// The pipe, the nets and the verdict.
void finish_ritual(const GameState& game, RitualScores& scores);
// The pipe played to call the Puffer Spores, three notes at most; whether they came.
bool call_the_spores(RitualScores& scores);
void throw_nets(RitualScores& scores);
void elder_verdict(const GameState& game, const RitualScores& scores);
std::int16_t ritual_total(const GameState& game, const RitualScores& scores);

} // namespace ostavel::game
