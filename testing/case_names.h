#pragma once

// Names for the cases of a table of tests, made from what each case is, so that a failing case
// names itself and `ctest -R` finds the same case in every build. GoogleTest takes letters,
// digits and '_' in a case's name.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostavel::testing {

// A case's description as a name: letters and digits kept, every other run of characters one
// '_' ("hub 3: the home Glide Ship" is "hub_3_the_home_Glide_Ship").
inline std::string case_name(std::string_view description) {
    std::string name;
    bool gap = false;
    for (const char c : description) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            gap = !name.empty();
            continue;
        }
        if (gap)
            name += '_';
        gap = false;
        name += c;
    }
    return name.empty() ? "nothing" : name;
}

// Keys as typed, spelt out: letters and digits as themselves, each other key by its name
// ("  -7\r" is "blank_blank_minus_7_Enter"); an empty entry is "empty".
inline std::string typed_name(std::string_view keys) {
    std::string spelt;
    for (const char c : keys) {
        const auto code = static_cast<unsigned char>(c);
        if (std::isalnum(code)) {
            spelt += c;
            continue;
        }
        switch (c) {
            case ' ':
                spelt += " blank ";
                break;
            case '-':
                spelt += " minus ";
                break;
            case '+':
                spelt += " plus ";
                break;
            case '.':
                spelt += " point ";
                break;
            case '\r':
                spelt += " Enter ";
                break;
            case '\b':
                spelt += " Backspace ";
                break;
            case '\x1b':
                spelt += " Esc ";
                break;
            default: {
                constexpr std::string_view hex = "0123456789abcdef";
                spelt += " code_";
                spelt += hex[code / 16];
                spelt += hex[code % 16];
                spelt += ' ';
            }
        }
    }
    return keys.empty() ? "empty" : case_name(spelt);
}

// A number as a name: "minus_1" for -1.
inline std::string number_name(std::int64_t number) {
    if (number >= 0)
        return std::to_string(number);
    return "minus_" + std::to_string(0u - static_cast<std::uint64_t>(number));
}

} // namespace ostavel::testing
