#pragma once

namespace ostavel::game {

enum class LinkInPointStart { place_arrival, main_chamber };

// The chambers and the word lock; returns when the player boards the Glide Ship, and never after
// the ending.
void link_in_point_scene(LinkInPointStart start);

} // namespace ostavel::game
