#pragma once

#include "testing/transcript.h"

namespace ostavel::testing {

// Plays the whole game from its title on the transcript's devices.
std::optional<int> play_game(Transcript& transcript);

} // namespace ostavel::testing
