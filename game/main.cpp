#include "devices/terminal/real_console.h"
#include "game/game_state.h"
#include "game/shell.h"
#include "runtime/console.h"

int main(int argc, char** argv) {
    using namespace ostavel;
    devices::RealConsole console;
    runtime::Session session{console.devices()};
    runtime::fill_program_arguments(argc, argv);
    game::GameState game;
    return game::play_from_title(game);
}
