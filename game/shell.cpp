/*
 * Takes the game from its title to its end: the title menu reads the player's name, then the
 * travel loop moves the player between places and calls the scene that belongs to each. Both are
 * loops over a local state, and a scene hands control back to the loop simply by returning. One
 * GameState passes by reference through all of it, so the name entered at the title reaches the
 * School's lessons. The end of the program travels as an exception, which the outermost function
 * turns into a result.
 */
#include "game/shell.h"

#include "game/link_in_point.h"
#include "game/living_area.h"
#include "game/scene.h"
#include "game/school.h"
#include "game/weaving.h"
#include "runtime/console.h"
#include "runtime/input.h"
#include "runtime/sound.h"

namespace ostavel::game {

using namespace ostavel::runtime;

// Catches a ProgramEnd thrown at any depth of the scenes and hands it on as an ordinary value, so
// main can give the devices back in one place. Exceptions of other types are not caught here.
devices::ProgramEnd play_from_title(GameState& game) {
    try {
        // The console is started before the first scene prints, and inside the try, so a
        // ProgramEnd thrown during the start is returned in the same way.
        start_console();
        title_scene(game);
    } catch (const devices::ProgramEnd& end) {
        return end;
    }
    return devices::ProgramEnd::with_status(0);
}

void title_scene(GameState& game) {
    enum class State { title, credits, closing, name_entry, morning };
    State state = State::title;
    for (;;) {
        switch (state) {
            case State::title:
                show_line("");
                show_line("Ostavel (Role-Playing Game) version 1.0");
                // An unlisted number falls back to the current state, which prints the title
                // again. The credits come back to this menu too, so a name is asked for only after
                // answer 1.
                state = choose(ask_number("Select: 1.Start New Game/2.Credits/3.Close  "),
                               {State::name_entry, State::credits, State::closing}, state);
                break;
            case State::credits:
                show_line("");
                show_line("Ostavel was written by Orla Venderwick, known as Tinderquill.");
                show_line("The story was pieced together from notes taken from:");
                show_line("The Hollow Lantern Society, keepers of the old lore");
                show_line("'The Sunken Archive: The Complete Wayfarer's Companion'");
                show_line("The story of the game by Brightmoss Interactive");
                show_line("The story of its series by Calloway & Fenn Studios");
                show_line("Any changes to the story were made for play purposes only.");
                show_line(
                    "Tunes taken from notes by Ivo Pellam, creator of PellKit Sound Toolbox 2.3");
                show_line("Dedicated to the Hollow Lantern Society. Long live the Lanterns!");
                state = State::title;
                break;
            case State::closing:
                show_line("");
                show_line("Linking out...");
                // This case has no break and relies on the call not returning; otherwise control
                // would run on into name_entry and ask for a name.
                close_program();
            case State::name_entry:
                // Stored before any place can be visited, since the School's lessons put
                // player_name into their lines.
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

namespace {

// Every flight between the Lattice Trees takes the same two seconds.
void glide_ship_trip(const Text& arrival) {
    // The two pauses add up to the two seconds, with the line about the flight between them. The
    // caller supplies the whole arrival line, because the trips end at different trees.
    show_line("");
    pause(1000);
    show_line("You are in the Glide Ship. You are travelling high between the lattice trees.");
    pause(1000);
    show_line(arrival);
}

} // namespace

// The loop has no return: play goes on until an exception leaves one of the calls. Most stops are
// split into an arrival state and a question state, so that a wrong number repeats the question
// without telling the arrival again.
void travel_network(GameState& game) {
    // Where the player is, is this state and nothing else.
    enum class State {
        hub,
        home_ship,
        home_ship_question,
        outbound_trip,
        dock,
        homeward_trip,
        home_again_question,
        plaza,
        plaza_question,
        link_ship,
        link_ship_question,
        link_trip,
        far_ship_question,
        return_trip,
        return_arrival,
        return_question,
    };
    State state = State::hub;
    for (;;) {
        switch (state) {
            case State::hub: {
                show_line("");
                show_line("Where would you like to go?");
                const auto answer = ask_number("1.School/2.To the Weaving/3.To the Glide Ship ");
                // The School and the Weaving are complete scenes. The state stays hub while they
                // run, so this menu is shown again when they return, just as after an unlisted
                // number.
                if (answer == 1)
                    school_scene(game);
                else if (answer == 2)
                    weaving_scene(game);
                else if (answer == 3)
                    state = State::home_ship;
                break;
            }
            case State::home_ship:
                show_line("");
                show_line("You arrive at the Glide Ship.");
                state = State::home_ship_question;
                break;
            case State::home_ship_question:
                state = choose(ask_number("Are you going to 1.Travel/2.Go Back? "),
                               {State::outbound_trip, State::hub}, state);
                break;
            case State::outbound_trip:
                glide_ship_trip("You arrive at another Lattice Tree");
                state = State::dock;
                break;
            case State::dock:
                show_line("");
                show_line("You are at the Glide Ship Dock");
                show_line("Where would you like to go?");
                state =
                    choose(ask_number("1.Travel to your home Lattice Tree/2.Walk to the Plaza  "),
                           {State::homeward_trip, State::plaza}, state);
                break;
            case State::homeward_trip:
                glide_ship_trip("You arrive at your home Lattice Tree.");
                state = State::home_again_question;
                break;
            case State::home_again_question:
                show_line("");
                // Travelling again goes straight to the flight and skips the lines of home_ship,
                // as the player is already standing at the ship.
                state = choose(ask_number("Are you going to 1.Travel again/2.Go elsewhere?  "),
                               {State::outbound_trip, State::hub}, state);
                break;
            case State::plaza:
                show_line("");
                show_line("You walk into the lively plaza area.");
                show_line("There are people everywhere, doing their daily business.");
                state = State::plaza_question;
                break;
            case State::plaza_question: {
                show_line("Where are you going now?");
                const auto answer = ask_number(
                    "1.To the Glide Ship/2.To the Link In Point Glide Ship/3.To the living area  ");
                if (answer == 1) {
                    // The dock stands on this same tree: no flight.
                    state = State::dock;
                } else if (answer == 2) {
                    state = State::link_ship;
                } else if (answer == 3) {
                    living_area_scene(game);
                    // Set to plaza and not to plaza_question, so the arrival lines are shown again
                    // when the player walks back from the living area.
                    state = State::plaza;
                }
                break;
            }
            case State::link_ship:
                show_line("");
                show_line("You arrive at the Glide Ship.");
                state = State::link_ship_question;
                break;
            case State::link_ship_question:
                state = choose(ask_number("Are you going to 1.Travel/2.Go Back? "),
                               {State::link_trip, State::plaza}, state);
                break;
            case State::link_trip:
                glide_ship_trip("You arrive at another Lattice Tree");
                // The Link In Point is played between the flight and the next question: once the
                // scene returns, the player is asked about the ship home. Each new flight enters
                // it at place_arrival.
                link_in_point_scene(LinkInPointStart::place_arrival);
                state = State::far_ship_question;
                break;
            case State::far_ship_question: {
                // Going back enters the Link In Point at its main chamber, without a flight, and
                // keeps the state, so this question returns after the scene. Only answer 1 starts
                // the trip home; other numbers just ask again.
                const auto answer = ask_number("Are you going to 1.Travel/2.Go Back? ");
                if (answer == 1)
                    state = State::return_trip;
                else if (answer == 2)
                    link_in_point_scene(LinkInPointStart::main_chamber);
                break;
            }
            case State::return_trip:
                glide_ship_trip("You arrive at the main Lattice Tree");
                state = State::return_arrival;
                break;
            case State::return_arrival:
                show_line("");
                show_line("You return.");
                state = State::return_question;
                break;
            case State::return_question:
                // Answer 1 flies out again directly, past the plaza and the lines of link_ship,
                // and so runs the Link In Point from its arrival once more.
                state = choose(ask_number("Are you going to 1.Travel Again/2.Go to the Plaza? "),
                               {State::link_trip, State::plaza}, state);
                break;
        }
    }
}

} // namespace ostavel::game
