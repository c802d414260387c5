#include "devices/terminal/real_console.h"
#include "game/game_state.h"
#include "game/shell.h"
#include "runtime/console.h"

namespace {

using namespace ostavel;

// The whole game on the real devices.
devices::ProgramEnd play(devices::RealConsole& console, int argc, char** argv) {
    runtime::Session session{console.devices()};
    runtime::fill_program_arguments(argc, argv);
    game::GameState game;
    return game::play_from_title(game);
}

} // namespace

// The devices are given back, the last note heard out, before the process ends.
int main(int argc, char** argv) {
    devices::RealConsole console;
    return console.end(play(console, argc, argv));
}
