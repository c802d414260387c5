#pragma once

#include "runtime/text.h"

#include <cstdint>

namespace ostavel::game {

// The variables of one game, owned by the main procedure for the whole run.
struct GameState {
    // Exactly what the player typed at the start, blanks included.
    runtime::Text player_name;
    // Asked again at every arrival in the living area.
    runtime::Text friend_name;
    // 3 once the Weave has been studied at the School; added to the ritual's total.
    std::int16_t weave_study_bonus = 0;
};

} // namespace ostavel::game
