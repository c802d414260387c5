#pragma once

// What the page gives the game: the JavaScript side of the browser's devices
// (web/src/library_ostavel.js). The page feeds the terminal's keys in, shows what the game writes
// to standard output on the terminal, and owns the sound.

#include <cstdint>

extern "C" {

// Gives the page back until a key's bytes come from the terminal or `timeout_ms` has passed
// (below 0: for as long as it takes). Asyncify unwinds the game's stack meanwhile, so the page
// stays live and the game is blocked, as it would be on a keyboard. 1 when input waits.
int ostavel_page_wait_for_input(double timeout_ms);
// How many bytes the oldest key (or paste) not yet taken holds; 0 when none waits.
int ostavel_page_next_input_length();
// Moves the oldest key's bytes into `bytes`, which holds ostavel_page_next_input_length().
void ostavel_page_take_input(std::uint8_t* bytes);

// A square wave of `hertz` from now on, or a change of pitch with no gap; nothing until the
// player's first key has let the page make sound.
void ostavel_page_sound(double hertz);
void ostavel_page_silence();

// A game begins on a cleared screen; one has ended with `status`, a shell's exit status, which the
// page keeps where its tests read it (the player reads only that the game has ended).
void ostavel_page_game_began();
void ostavel_page_game_ended(int status);

} // extern "C"
