#include "devices/terminal/real_console.h"
#include "game/game_state.h"
#include "game/shell.h"
#include "runtime/console.h"

namespace {

using namespace ostavel;

// The whole game on the real devices; they are given back before the process ends.
devices::ProgramEnd play(int argc, char** argv) {
    devices::RealConsole console;
    runtime::Session session{console.devices()};
    runtime::fill_program_arguments(argc, argv);
    game::GameState game;
    return game::play_from_title(game);
}

} // namespace

int main(int argc, char** argv) {
    return devices::process_status(play(argc, argv));
}
