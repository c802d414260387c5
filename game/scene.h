#pragma once

// What the scenes do alike: their menus, and their lines that carry a name.

#include "runtime/text.h"

#include <cstdint>
#include <initializer_list>

namespace ostavel::game {

// Whether `answer` is one of first to last.
constexpr bool in_range(std::int16_t answer, std::int16_t first, std::int16_t last) {
    return answer >= first && answer <= last;
}

// Asks the prompt until the answer is one of first to last; a wrong number brings back the
// prompt alone, with no message.
std::int16_t ask_choice(const runtime::Text& prompt, std::int16_t first, std::int16_t last);

// Where a menu's answer leads: the first of `choices` for 1, the second for 2, and so on. Any
// other number leads to `unlisted`, most often the menu's own state, which shows its lines and
// asks again.
template <typename State>
State choose(std::int16_t answer, std::initializer_list<State> choices, State unlisted) {
    if (!in_range(answer, 1, static_cast<std::int16_t>(choices.size())))
        return unlisted;
    return choices.begin()[answer - 1];
}

// A line that carries a name (the player's or the friend's), written in three pieces on one
// console line, the name as it was typed.
void show_with_name(const runtime::Text& before, const runtime::Text& name,
                    const runtime::Text& after);

} // namespace ostavel::game
