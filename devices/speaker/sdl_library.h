#pragma once

#include <span>

namespace ostavel::devices {

// The names SDL2's shared library goes by on the systems the game plays on, in the order they
// are tried.
std::span<const char* const> sdl_library_names();

// The first of `names` the dynamic loader opens, or nullptr when none opens.
void* open_first_library(std::span<const char* const> names);

} // namespace ostavel::devices
