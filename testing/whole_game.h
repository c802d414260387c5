#pragma once

#include <string>
#include <string_view>

namespace ostavel::testing {

// The walk through the game that earns all four sayings and opens the lock with them, as the
// keys typed at its prompts: "\r" ends each answer, and a last key ends the game.
inline std::string whole_game_keys() {
    std::string keys;
    auto answer = [&](std::string_view typed) {
        keys += typed;
        keys += '\r';
    };
    answer("1"); // start a new game
    answer("Tam");
    // The School: the lecture on the Weave rituals and its study; lesson 1 and its saying.
    for (const auto* a : {"1", "1", "1", "2", "1", "2", "1", "1"})
        answer(a);
    // The Library: the Prism Puzzle, every segment set to white, then checked.
    for (const auto* a : {"3", "1", "1", "1", "5", "2", "4", "3", "3", "4", "2", "5", "1", "6"})
        answer(a);
    answer("2"); // leave the Library
    answer("4"); // leave the School
    // The Weaving, at its best: a proper trim, a nice weave, the right note, the perfect throw.
    for (const auto* a : {"2", "1", "4", "4", "8", "3"})
        answer(a);
    // By Glide Ship to the plaza, and to the friend's house and its machine.
    for (const auto* a : {"3", "1", "2", "3", "Ann", "1", "1", "1", "5", "16", "1", "3"})
        answer(a);
    // To the Link-In Point, down to the book, and the four words.
    for (const auto* a : {"2", "1", "2", "2", "1", "10", "33", "42", "52", "1"})
        answer(a);
    keys += 'x'; // the key that ends the game
    return keys;
}

} // namespace ostavel::testing
