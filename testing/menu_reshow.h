#pragma once

// A menu answered with a number it does not list: the scene shows the menu's own part again, as
// much of it as the scene's state shows, and asks again. The travel network's and the Link-In
// Point's tables check each of their menus so.

#include "testing/transcript.h"

#include <ostream>
#include <string>

namespace ostavel::testing {

struct Reshow {
    const char* menu;
    // From the scene's start to the menu's prompt.
    std::string keys_to_menu;
    std::string prompt;
    // A number the menu does not list, or "\x1b" for Esc.
    std::string unlisted;
    // What is shown after the unlisted answer, up to and without the prompt.
    Lines again;
};

void PrintTo(const Reshow& menu, std::ostream* out);

// The keys from the scene's start: to the menu, then the unlisted answer.
std::string keys_answering(const Reshow& menu);
// In the journal of those keys, the answered prompt and what follows it, up to the last line.
Lines reshown(const Lines& journal, const Reshow& menu);
// What that must be: the answered prompt, the menu's own part again, the prompt asked again.
Lines expected_reshow(const Reshow& menu);

} // namespace ostavel::testing
