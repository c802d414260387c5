#pragma once

// Prompted input: every question of the game is asked by ask_number or ask_text, which read the
// keyboard through one small line editor.

#include "runtime/text.h"

#include <cstdint>

namespace ostavel::runtime {

// Shows the prompt and reads a whole number, asking again (after marking the fault) until one is
// typed; 0 when the entry is ended with Esc. The number is returned modulo 65536.
std::int16_t ask_number(const Text& prompt);
// Shows the prompt and returns the line typed, blanks included; empty after Esc.
Text ask_text(const Text& prompt);

// One entry, from the first key to Enter or Esc.
Text read_line();
bool entry_escaped();

// Status of parse_integer.
inline constexpr std::int16_t parse_nothing = -32768;

struct ParseResult {
    // 32-bit two's complement, wrapped.
    std::int32_t value = 0;
    // 0: a number; parse_nothing: empty or only blanks; other negative: a sign with no digit,
    // minus the 1-based position after the sign; positive: the 1-based position of an invalid
    // character.
    std::int16_t status = 0;
};

ParseResult parse_integer(const Text& entry);

// Marks the faulty place under the entry (the cursor is at the start of the row below it) and
// sounds the error beep; an empty entry is not marked.
void show_input_error(const Text& prompt, int start_column, std::int16_t status);

} // namespace ostavel::runtime
