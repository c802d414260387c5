#pragma once

#include <cstdint>
#include <string_view>

namespace ostavel::devices {

// The three box-drawing characters of the error marker, the only bytes above 127 the game
// writes: their code page 437 byte, the same character in UTF-8, and the ASCII a plain terminal
// shows instead. Every screen that is not code page 437 shows them by this one table.
struct BoxCharacter {
    std::uint8_t cp437;
    std::string_view utf8;
    char ascii;
};

inline constexpr BoxCharacter box_characters[] = {
    {0xC0, "\u2514", '+'}, // up and right
    {0xC4, "\u2500", '-'}, // horizontal
    {0xD9, "\u2518", '+'}, // up and left
};

// The box character of a code page 437 byte; nothing for any other byte.
constexpr const BoxCharacter* box_character(std::uint8_t cp437) {
    for (const auto& box : box_characters)
        if (box.cp437 == cp437)
            return &box;
    return nullptr;
}

} // namespace ostavel::devices
