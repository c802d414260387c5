/*
 * Cuts and joins texts by building new ones; the operands stay unchanged.
 */
#include "runtime/text.h"

#include <algorithm>

namespace ostavel::runtime {

Text Text::substring(int first, int last) const {
    if (last < first || first < 0 || first >= length())
        return {};
    // The smallest bound wins: on a 5-character text, substring(3, 9) asks for 7 but only 2
    // remain, so 2 come back.
    const int count = std::min({last - first + 1, length() - first, substring_limit});
    return Text{view().substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count))};
}

Text Text::joined(std::string_view second) const {
    std::string both = characters_;
    both += second;
    if (both.size() > static_cast<std::size_t>(join_limit))
        both.resize(static_cast<std::size_t>(join_limit));
    return Text{both};
}

} // namespace ostavel::runtime
