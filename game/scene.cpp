#include "game/scene.h"

#include "runtime/console.h"
#include "runtime/input.h"

#include <cassert>

namespace ostavel::game {

std::int16_t ask_choice(const runtime::Text& prompt, std::int16_t first, std::int16_t last) {
    // No answer is in an empty range: the prompt would be asked for ever.
    assert(first <= last);
    for (;;) {
        const auto answer = runtime::ask_number(prompt);
        if (in_range(answer, first, last))
            return answer;
    }
}

void show_with_name(const runtime::Text& before, const runtime::Text& name,
                    const runtime::Text& after) {
    runtime::show(before);
    runtime::show(name);
    runtime::show_line(after);
}

} // namespace ostavel::game
