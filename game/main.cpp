#include "devices/real_console.h"
#include "game/game_state.h"
#include "game/shell.h"
#include "runtime/console.h"

int main(int argc, char** argv) {
    using namespace ostavel;
    devices::RealConsole console;
    runtime::Session session{console.devices()};
    runtime::fill_program_arguments(argc, argv);
    game::GameState game;
    try {
        runtime::start_console();
        game::title_scene(game);
    } catch (const runtime::ProgramExit& end) {
        return end.exit_code;
    }
    return 0;
}
