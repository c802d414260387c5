/*
 * Plays the place around the chamber, the podium and the word lock as one state machine: each pass
 * of the loop shows the current state's text or asks its question, then picks the next state.
 * Describing a room and asking where to go are mostly separate states, so a menu can ask again
 * without replaying the description. The lock keeps one extra value, the step, which selects the
 * header, the prompt and the expected number together and survives a detour to the word list.
 * Control leaves by returning to the caller from the first menu, or by closing the program at the
 * ending.
 */
#include "game/link_in_point.h"

#include "game/scene.h"
#include "runtime/console.h"
#include "runtime/input.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <string_view>

namespace ostavel::game {

using namespace ostavel::runtime;

namespace {

// The words woven into the tapestries, numbered from 1 in this order; the lock takes their
// numbers. "honour" and "resilence" are spelt as they are woven.
constexpr std::array<std::string_view, 60> tapestry_words = {
    "balance",      "believe",   "change",    "chaos",       "civilization", "constraint",
    "contradict",   "control",   "convey",    "creativity",  "cycle",        "dependence",
    "discover",     "dynamic",   "elevate",   "encourage",   "energy",       "entropy",
    "ethereal",     "exist",     "explore",   "flow",        "force",        "form",
    "future",       "growth",    "harmony",   "honour",      "infinite",     "inhibit",
    "intelligence", "love",      "machine",   "merge",       "momentum",     "motion",
    "mutual",       "nature",    "nurture",   "possibility", "power",        "question",
    "rebirth",      "remember",  "resilence", "resurrect",   "sacrifice",    "society",
    "spur",         "static",    "stimulate", "survival",    "sustain",      "system",
    "time",         "tradition", "transform", "void",        "weave",        "wisdom",
};

// One word a step: creativity, machine, question, survival.
constexpr std::array<std::int16_t, 4> lock_answer = {10, 33, 42, 52};

// Two numbers mean the same at every step of the lock.
constexpr std::int16_t recall_words = 0;
// One past the last of the 60 tapestry words, as 0 is one below the first, so neither can be
// mistaken for a word's number. Both values are also written out in the texts shown to the player,
// which must change along with them.
constexpr std::int16_t leave_lock = 61;

// The number printed is the word's index plus one: "creativity" at index 9 is shown as 10, the
// first entry of lock_answer. Adding or removing a word shifts every number after it, so
// lock_answer must then be worked out again.
void show_tapestry_words() {
    show_line("");
    std::int16_t number = 1;
    for (const auto word : tapestry_words) {
        show_number(number++);
        show(".");
        show_line(Text{word});
    }
}

// A step's header shows the words accepted so far, the only sign of progress.
void show_lock_step(std::size_t step) {
    show_line("");
    // The accepted words are written out here, not looked up through lock_answer, so a changed
    // answer needs its header changed too.
    switch (step) {
        case 0:
            show_line("You need to input four words alphabetically into this padlock machine.");
            show_line("There is another clue underneath:");
            show_line("The ancient sayings have truth from the start.");
            break;
        case 1:
            show_line("The first word is Creativity.");
            break;
        case 2:
            show_line("Creativity Machine...");
            break;
        // Step 3, the last one. The scene leaves the lock before a step of 4 could be shown.
        default:
            show_line("Creativity Machine Question...");
            break;
    }
    show_line("Type in 0 to recall the words on the tapestries.");
}

// Returns the typed number as it is; telling a word from 0 and 61 is left to the lock_step state.
std::int16_t ask_lock_word(std::size_t step) {
    constexpr std::array<const char*, 4> prompts = {
        "(61 to go back) Select a word:  ",
        "(61 to go back) Select the next word:  ",
        "(61 to go back) Select the third word:  ",
        "(61 to go back) Select the last word:  ",
    };
    // The array access below has no check of its own, and the assert is gone where NDEBUG is
    // defined, so the caller has to keep the step within 0 to 3.
    assert(step < prompts.size());
    return ask_number(prompts[step]);
}

} // namespace

// The start value only selects the first state. Beginning in the main chamber closes nothing off,
// since going outside from there leads to the same place menu.
void link_in_point_scene(LinkInPointStart start) {
    enum class State {
        place_arrival,
        place_menu,
        outside,
        main_chamber,
        main_chamber_menu,
        upstairs,
        main_chamber_return,
        downstairs,
        downstairs_menu,
        podium,
        lock_question,
        lock_step,
        word_list,
        lock_opened,
        examine_question,
        step_back,
        ending,
    };
    State state =
        start == LinkInPointStart::main_chamber ? State::main_chamber : State::place_arrival;
    // Which of the four lock steps is being asked; every visit to the podium starts at the first.
    std::size_t step = 0;
    for (;;) {
        switch (state) {
            case State::place_arrival:
                show_line("");
                show_line("You arrive at a mystical place.");
                show_line("There are stairs going down, and a chamber inside.");
                state = State::place_menu;
                break;
            // Written out rather than passed to choose because answer 3 leaves the function
            // instead of naming a state. An unlisted number goes back to place_arrival, so here
            // the description is shown again.
            case State::place_menu: {
                const auto answer = ask_number(
                    "Where do you go? 1.Into the Chamber/2.Downstairs/3.On the Glide Ship  ");
                if (answer == 1)
                    state = State::main_chamber;
                else if (answer == 2)
                    state = State::downstairs;
                else if (answer == 3)
                    return;
                else
                    state = State::place_arrival;
                break;
            }
            // Reached from both the chamber and the downstairs room; it skips the arrival text and
            // goes straight to the menu.
            case State::outside:
                show_line("");
                show_line("You are outside.");
                state = State::place_menu;
                break;
            case State::main_chamber:
                show_line("");
                show_line("You enter the main chamber.");
                show_line("Thick vines have crept over the metal walls and hang from the ceiling.");
                show_line(
                    "Switches and strange devices line the room, but none of them has power.");
                show_line("Tapestries woven with Ostaveli symbols hang along the walls.");
                show_line("Between two of them the wall is bare: one tapestry is missing.");
                state = State::main_chamber_menu;
                break;
            case State::main_chamber_menu:
                // The last argument is where an unlisted number leads. Passing the current state
                // makes 3, for instance, ask this question again without the room's text.
                state = choose(ask_number("Do you go 1.Upstairs/2.Outside?  "),
                               {State::upstairs, State::outside}, state);
                break;
            case State::upstairs:
                show_line("");
                show_line("You walk upstairs.");
                show_line(
                    "Through a gap in the wall you see the Lattice Tree that holds this place.");
                show_line("You walk across a large vent that hums faintly under your feet.");
                show_line("At the end of the walk you come to a door. It is locked.");
                show_line("There is nothing to do here.");
                show_line("You walk back down.");
                state = State::main_chamber_return;
                break;
            // Coming back from upstairs gets this short text instead of the full description, then
            // joins the same menu.
            case State::main_chamber_return:
                show_line("");
                show_line("You enter the main chamber.");
                state = State::main_chamber_menu;
                break;
            case State::downstairs:
                show_line("");
                show_line("You walk downstairs.");
                show_line("In the middle of the room stands a podium with a book on it.");
                show_line("Farther down, more tapestries with Ostavel symbols cover the walls.");
                show_line("The room feels mysterious, as if it has been waiting for someone.");
                state = State::downstairs_menu;
                break;
            case State::downstairs_menu:
                state = choose(ask_number("Do you 1.Go back upstairs/2.Go to the book?  "),
                               {State::outside, State::podium}, state);
                break;
            case State::podium:
                show_line("");
                show_line("You are at the podium with the book.");
                show_line("The cover of the book reads 'Aubrevale'.");
                show_line("You recall the story of Tovel Anwick: this is the book that brought him "
                          "home.");
                show_line("A locking device is fastened around the book.");
                state = State::lock_question;
                break;
            case State::lock_question:
                // The reset belongs here because 61 also leads back to this state: a player who
                // leaves after two accepted words and then answers 1 starts again at the first.
                step = 0;
                state = choose(ask_number("Do you try and open the lock? 1.Yes/2.No  "),
                               {State::lock_step, State::step_back}, state);
                break;
            // Typing 10 at step 0 moves to step 1, where 33 is expected. Typing 33 at step 0
            // matches nothing and leaves the step as it was, so the order of the words counts.
            case State::lock_step: {
                show_lock_step(step);
                const auto answer = ask_lock_word(step);
                if (answer == recall_words) {
                    state = State::word_list;
                } else if (answer == lock_answer[step]) {
                    ++step;
                    // This has to follow the increment directly: at 4 the step is past the end of
                    // lock_answer, and another pass through lock_step would read outside it.
                    if (step == lock_answer.size())
                        state = State::lock_opened;
                } else if (answer == leave_lock) {
                    state = State::lock_question;
                }
                // A wrong word asks the same step again: accepted words stay accepted.
                break;
            }
            case State::word_list:
                show_tapestry_words();
                // Back to the step at which the list was asked for; it passes nothing.
                state = State::lock_step;
                break;
            // The step is still 4 here. That does no harm because every way back to the lock goes
            // through lock_question, which sets it to 0.
            case State::lock_opened:
                show_line("");
                show_line("Hmm... Creativity Machine Question Survival.");
                show_line("Ah, another ancient quote reminding us to remember our");
                show_line("traditions and simple ways.");
                show_line("Creative Machines Question Survival...");
                show_line("The locking mechanism opens.");
                show_line("You can now access the book.");
                state = State::examine_question;
                break;
            case State::examine_question:
                state = choose(ask_number("Do you examine the book further? 1.Yes/2.No  "),
                               {State::ending, State::step_back}, state);
                break;
            // Shared by declining to try the lock and declining to examine the opened book. No
            // record of the opened lock is kept, so returning to the podium means solving it
            // again.
            case State::step_back:
                show_line("");
                show_line("You are at the podium with the book.");
                show_line("You step back.");
                state = State::downstairs_menu;
                break;
            case State::ending:
                show_line("");
                show_line("You examine the book further.");
                show_line("You open the book. A moving image of some bright place shows.");
                show_line("You are mystified by the image.");
                show_line("You touch the panel.");
                show_line(
                    "You feel a strange feeling. You feel as if you're no longer on Ostavel...");
                show_line("");
                show_line("You are now Linking out of Ostavel...");
                // The loop has no exit after this call; the scene depends on it not returning, or
                // the ending would be played again.
                close_program();
        }
    }
}

} // namespace ostavel::game
