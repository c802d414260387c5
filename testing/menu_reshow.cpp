#include "testing/menu_reshow.h"

namespace ostavel::testing {

namespace {

bool escaped(const Reshow& menu) {
    return menu.unlisted == "\x1b";
}

// The prompt's line as answered: Esc leaves the prompt bare.
std::string answered(const Reshow& menu) {
    return menu.prompt + (escaped(menu) ? "" : menu.unlisted);
}

} // namespace

void PrintTo(const Reshow& menu, std::ostream* out) {
    *out << menu.menu;
}

std::string keys_answering(const Reshow& menu) {
    return menu.keys_to_menu + menu.unlisted + (escaped(menu) ? "" : "\r");
}

Lines reshown(const Lines& journal, const Reshow& menu) {
    if (journal.empty())
        return {};
    // The unlisted answer is the last one. After Esc the answered line is the bare prompt, the
    // same as the prompt asked again, so the search starts before the last line.
    const Lines before_asked_again(journal.begin(), journal.end() - 1);
    return joined({from_last(before_asked_again, answered(menu)), {journal.back()}});
}

Lines expected_reshow(const Reshow& menu) {
    return joined({{answered(menu)}, menu.again, {menu.prompt}});
}

} // namespace ostavel::testing
