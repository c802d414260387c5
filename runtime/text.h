#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostavel::runtime {

// An owned character string: the prompts, the names and the entry line. The line editor joins
// characters onto it one at a time, so the joined length is capped at 256 characters.
class Text {
public:
    static constexpr int join_limit = 256;
    static constexpr int substring_limit = 257;

    Text() = default;
    // Made from a literal, so a scene writes show_line("...") and show_line(player_name) alike.
    Text(const char* literal) : characters_(literal) {}
    explicit Text(std::string_view characters) : characters_(characters) {}

    Text& operator=(const char* literal) {
        characters_ = literal;
        return *this;
    }

    const char* characters() const { return characters_.c_str(); }
    std::string_view view() const { return characters_; }

    int length() const { return static_cast<int>(characters_.size()); }
    // The characters from first to last (0-based, both included); empty when last < first,
    // first < 0 or first is not below the length; never more than 257 characters.
    Text substring(int first, int last) const;
    // This text followed by `second`, cut to 256 characters.
    Text joined(std::string_view second) const;
    bool equals(std::string_view literal) const { return characters_ == literal; }

    friend bool operator==(const Text&, const Text&) = default;

private:
    std::string characters_;
};

} // namespace ostavel::runtime
