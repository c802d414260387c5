// A whole game on the simulated devices, in process: the walk through that earns all four
// sayings and opens the lock, from the title to the end. Its time is what the game's own code
// costs, every pause and note taken by the virtual clock in no time at all.

#include "bench/figure_reporter.h"
#include "testing/game_run.h"
#include "testing/whole_game.h"

namespace {

using namespace ostavel::testing;

void WholeGame(benchmark::State& state) {
    const std::string keys = whole_game_keys();
    for (auto _ : state) {
        Transcript transcript{keys};
        const auto exit_code = play_game(transcript);
        if (exit_code != 0 || transcript.sim.keyboard.keys_left() != 0) {
            state.SkipWithError("the walk through did not end the game as it should");
            return;
        }
    }
    ostavel::bench::time_is_figure(state, "walkthrough_in_process");
}
BENCHMARK(WholeGame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ostavel::bench::figures_main(argc, argv);
}
