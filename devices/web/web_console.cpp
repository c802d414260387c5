#include "devices/web/web_console.h"

#include "devices/terminal/terminal.h"
#include "devices/web/web_page.h"

#include <unistd.h>

namespace ostavel::devices {

namespace {

// xterm.js's screen: 80 columns by 25 rows, like the DOS text screen, in UTF-8.
DisplaySettings page_screen() {
    DisplaySettings settings;
    settings.fd = STDOUT_FILENO;
    settings.notice_fd = STDERR_FILENO;
    settings.terminal = true;
    settings.encoding = Encoding::utf8;
    settings.row = 1;
    return settings;
}

} // namespace

Devices WebConsole::begin_game() {
    // Home and clear: the new game's cursor starts on the top row, where the display's own
    // cursor starts too.
    write_screen(STDOUT_FILENO, "\x1b[H\x1b[2J", STDERR_FILENO);
    display_.emplace(page_screen());
    ostavel_page_game_began();
    return {keyboard_, *display_, speaker_, clock_};
}

void WebConsole::end_game(ProgramEnd end) {
    speaker_.silence();
    display_->end_on_fresh_line();
    ostavel_page_game_ended(end.status());
    display_->write("\nThe game has ended. Press a key to play again.");
    // Only a key pressed from now on: not the Ctrl-C that ended the game, nor keys typed ahead.
    while (keyboard_.key_available())
        keyboard_.read_key();
    keyboard_.read_key();
}

} // namespace ostavel::devices
