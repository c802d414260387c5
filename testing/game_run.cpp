/*
 * Starts the console before the title scene, both inside the transcript's run.
 */
#include "testing/game_run.h"

#include "game/shell.h"

namespace ostavel::testing {

std::optional<int> play_game(Transcript& transcript) {
    return transcript.run([&] {
        runtime::start_console();
        game::title_scene(transcript.game);
    });
}

} // namespace ostavel::testing
