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

// What parse_integer made of an entry: a number; nothing (empty, or only blanks); a sign with no
// digit after it; or a character that is none of a blank, a digit and the one sign. The last two
// carry the position the error marker stands under, from 1 at the entry's first character: the
// place after the sign, and the character itself.
class ParseStatus {
public:
    enum class Kind : std::uint8_t { number, nothing, missing_number, invalid_character };

    static constexpr ParseStatus number() { return {Kind::number, 0}; }
    static constexpr ParseStatus nothing() { return {Kind::nothing, 0}; }
    static constexpr ParseStatus missing_number(int position) {
        return {Kind::missing_number, position};
    }
    static constexpr ParseStatus invalid_character(int position) {
        return {Kind::invalid_character, position};
    }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_number() const { return kind_ == Kind::number; }
    // Where the fault is: 0 for a number and for nothing, which have none.
    constexpr int position() const { return position_; }

    friend constexpr bool operator==(ParseStatus, ParseStatus) = default;

private:
    constexpr ParseStatus(Kind kind, int position) : kind_(kind), position_(position) {}

    Kind kind_;
    int position_;
};

struct ParseResult {
    // 32-bit two's complement, wrapped; 0 unless the status is a number.
    std::int32_t value = 0;
    ParseStatus status = ParseStatus::number();
};

ParseResult parse_integer(const Text& entry);

// Marks the faulty place under the entry (the cursor is at the start of the row below it) and
// sounds the error beep; an entry with nothing in it, or a number, is not marked.
void show_input_error(const Text& prompt, int start_column, ParseStatus status);

} // namespace ostavel::runtime
