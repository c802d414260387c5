// parse_integer on any entry the line editor can hand it (up to 256 characters of any bytes),
// checked against a plain model of the number reader's rules: blanks anywhere, one sign at the
// first character that is not a blank, digits, nothing else; the value wraps in 32 bits.

#include "runtime/input.h"
#include "runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using ostavel::runtime::ParseResult;
using ostavel::runtime::ParseStatus;

// The rules one by one, with a wider accumulator reduced modulo 2^32 at each digit.
ParseResult model(std::string_view entry) {
    const auto first = entry.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {0, ParseStatus::nothing()};
    std::size_t after_sign = first;
    std::int64_t sign = 1;
    if (entry[first] == '+' || entry[first] == '-') {
        sign = entry[first] == '-' ? -1 : 1;
        after_sign = first + 1;
    }
    const auto missing = ParseStatus::missing_number(static_cast<int>(after_sign + 1));
    std::uint64_t value = 0;
    int digits = 0;
    for (std::size_t at = after_sign; at < entry.size(); ++at) {
        const char c = entry[at];
        if (c == ' ')
            continue;
        if (c < '0' || c > '9')
            return {0, ParseStatus::invalid_character(static_cast<int>(at + 1))};
        value = (value * 10 + static_cast<std::uint64_t>(c - '0')) % (std::uint64_t{1} << 32);
        ++digits;
    }
    if (digits == 0)
        return {0, missing};
    const auto signed_value = static_cast<std::int64_t>(value) * sign;
    const auto wrapped = static_cast<std::uint32_t>(static_cast<std::uint64_t>(signed_value));
    return {static_cast<std::int32_t>(wrapped), ParseStatus::number()};
}

void differ(std::string_view entry, const ParseResult& got, const ParseResult& expected) {
    std::fprintf(
        stderr,
        "parse_integer(\"%.*s\") gave value %d, status %d at %d; the rules say %d, %d at %d\n",
        static_cast<int>(entry.size()), entry.data(), static_cast<int>(got.value),
        static_cast<int>(got.status.kind()), got.status.position(),
        static_cast<int>(expected.value), static_cast<int>(expected.status.kind()),
        expected.status.position());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The editor never joins more than 256 characters into an entry.
    if (size > static_cast<std::size_t>(ostavel::runtime::Text::join_limit))
        return -1;
    const std::string_view entry{reinterpret_cast<const char*>(data), size};
    const auto got = ostavel::runtime::parse_integer(ostavel::runtime::Text{entry});
    const auto expected = model(entry);
    if (got.value != expected.value || got.status != expected.status)
        differ(entry, got, expected);
    return 0;
}
