#pragma once

#include "devices/devices.h"
#include "devices/program_end.h"
#include "devices/vt/terminal_display.h"
#include "devices/web/web_devices.h"

#include <optional>

namespace ostavel::devices {

// The devices of the page: the terminal in it (xterm.js) as keyboard and screen, Web Audio as
// the speaker, the browser's timers as the clock. They live as long as the page; the page plays
// one game after another on them.
class WebConsole {
public:
    // The devices for a new game, which starts on an empty screen.
    Devices begin_game();
    // Says how the game ended, after its last lines, and waits for the key that starts the next.
    void end_game(ProgramEnd end);

private:
    WebKeyboard keyboard_;
    // The screen is the terminal display a terminal has, writing to standard output, which the
    // page shows on xterm.js: the same DOS cursor rules, the same UTF-8 box characters.
    std::optional<TerminalDisplay> display_;
    // The speaker stamps its changes with the clock: it is made after the clock, and goes first.
    WebClock clock_{keyboard_};
    WebSpeaker speaker_{clock_};
};

} // namespace ostavel::devices
