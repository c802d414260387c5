#include "game/shell.h"

#include "runtime/console.h"
#include "runtime/input.h"

namespace ostavel::game {

using namespace ostavel::runtime;

void title_scene(GameState& game) {
    enum class State { title, credits, closing, name_entry, morning };
    State state = State::title;
    for (;;) {
        switch (state) {
            case State::title: {
                show_line("");
                show_line("Ostavel (Role-Playing Game) version 1.0");
                const auto answer = ask_number("Select: 1.Start New Game/2.Credits/3.Close  ");
                if (answer == 1)
                    state = State::name_entry;
                else if (answer == 2)
                    state = State::credits;
                else if (answer == 3)
                    state = State::closing;
                break;
            }
            case State::credits:
                show_line("");
                show_line("Ostavel was written by Orla Venderwick, known as Tinderquill.");
                show_line("The story was pieced together from notes taken from:");
                show_line("The Hollow Lantern Society, keepers of the old lore");
                show_line("'The Sunken Archive: The Complete Wayfarer's Companion'");
                show_line("The story of the game by Brightmoss Interactive");
                show_line("The story of its series by Calloway & Fenn Studios");
                show_line("Any changes to the story were made for play purposes only.");
                show_line("Tunes taken from notes by Ivo Pellam, creator of PellKit Sound Toolbox 2.3");
                show_line("Dedicated to the Hollow Lantern Society. Long live the Lanterns!");
                state = State::title;
                break;
            case State::closing:
                show_line("");
                show_line("Linking out...");
                close_program();
            case State::name_entry:
                game.player_name = ask_text("What is your name? ");
                state = State::morning;
                break;
            case State::morning:
                show("Greetings, ");
                show_line(game.player_name);
                show_line("");
                show_line("");
                show_line("You wake up. It's another day in Ostavel.");
                show_line("The sky is bright, and it's time to work.");
                show_line("You step outside.");
                travel_network(game);
                return;
        }
    }
}

void travel_network(GameState&) {
    for (;;) {
        show_line("");
        show_line("Where would you like to go?");
        ask_number("1.School/2.To the Weaving/3.To the Glide Ship ");
    }
}

} // namespace ostavel::game
