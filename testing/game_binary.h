#pragma once

// The real game that the end-to-end tests run: CTest names it in OSTAVEL_BINARY.

#include <cstdlib>
#include <string>

namespace ostavel::testing {

// The game's path; empty when the environment does not name it.
inline std::string game_path() {
    const char* path = std::getenv("OSTAVEL_BINARY");
    return path != nullptr ? path : "";
}

} // namespace ostavel::testing
