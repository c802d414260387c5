// The main procedure of the page: the same game as on a terminal, played again and again, each
// time with a fresh GameState and a fresh runtime session on the page's devices.

#include "devices/web/web_console.h"
#include "game/game_state.h"
#include "game/shell.h"
#include "runtime/console.h"

namespace {

using namespace ostavel;

// One game from the title to one of its ends, a Ctrl-C during a pause among them.
devices::ProgramEnd play_one_game(devices::WebConsole& console) {
    runtime::Session session{console.begin_game()};
    const char* const arguments[] = {"ostavel"};
    runtime::fill_program_arguments(1, arguments);
    game::GameState game;
    return game::play_from_title(game);
}

} // namespace

int main() {
    ostavel::devices::WebConsole console;
    for (;;)
        console.end_game(play_one_game(console));
}
