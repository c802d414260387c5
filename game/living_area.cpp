/*
 * Plays the living area, the friend's house with its calculating machine, and the small festival.
 * The living area and the house share one state machine, while the festival has its own, called
 * from the living area's menu and returning to it. The friend's name is asked on arrival, kept in
 * the game state and read by the house texts, so the arrival has to come first. Progress in the
 * house lives only in the current state, and so does not outlast the visit. Helpers ask for the
 * machine's two numbers, work out its result and play the pipe, each returning to the state that
 * called it.
 */
#include "game/living_area.h"

#include "game/scene.h"
#include "runtime/console.h"
#include "runtime/input.h"
#include "runtime/sound.h"

#include <array>
#include <cassert>
#include <cstdint>

namespace ostavel::game {

using namespace ostavel::runtime;

namespace {

// The friend's house; 3 + 5 + 8, the clue on the paper, and the only number the blank button
// takes.
constexpr std::int16_t house_number = 16;

// Kept in the order typed, which matters for constraint and sacrifice: 8 and 3 give 5 and 2, while
// 3 and 8 give -5 and 0.
struct Operands {
    std::int16_t first;
    std::int16_t second;
};

// The lower bound keeps 0 away from the division, and the two bounds together hold the machine's
// results between -9 (1 - 10) and 100 (10 * 10). The prompts spell the range out as 1-10.
constexpr std::int16_t lowest_operand = 1;
constexpr std::int16_t highest_operand = 10;

// Both numbers are asked before either is checked; a bad first number throws both away, a bad
// second number only itself.
Operands ask_operands() {
    // One text for both places that ask for the second number, so a repeated question reads the
    // same as the first.
    constexpr auto second_prompt = "What other number do you press? 1-10  ";
    for (;;) {
        const auto first = ask_number("What number do you press? 1-10  ");
        const auto second = ask_number(second_prompt);
        // Typing 12 and then 5 ends up here: the 5 is dropped although it is in range, and the
        // loop starts again with the first prompt.
        if (!in_range(first, lowest_operand, highest_operand))
            continue;
        if (in_range(second, lowest_operand, highest_operand))
            return {first, second};
        // Typing 5 and then 12 ends up here: the 5 is kept and only the second number is asked for
        // again. The caller's assert relies on this path giving a number in range too.
        return {first, ask_choice(second_prompt, lowest_operand, highest_operand)};
    }
}

// One of the four word buttons, 1 to 4; the machine keeps nothing between presses.
void press_word_button(std::int16_t button) {
    show_line("");
    // Button 4 is the default case here and in the switch below. The two must agree on the order
    // of the buttons, or the machine would name one operation and carry out another.
    switch (button) {
        case 1:
            show_line("You press merge.");
            break;
        case 2:
            show_line("You press constraint.");
            break;
        case 3:
            show_line("You press growth.");
            break;
        default:
            show_line("You press sacrifice.");
            break;
    }
    // The numbers are asked for after the button has been named, so the player sees which
    // operation they are for.
    const auto [first, second] = ask_operands();
    // The sacrifice divides by the second number, which must never be 0.
    assert(in_range(second, lowest_operand, highest_operand));
    std::int16_t result = 0;
    switch (button) {
        case 1:
            // The arithmetic is done in int, hence the casts; with both numbers from 1 to 10 no
            // result is cut short. Since nothing is kept, adding the paper's three numbers takes
            // two presses: 3 and 5 read 8, then 8 and 8 read 16.
            result = static_cast<std::int16_t>(first + second);
            break;
        case 2:
            result = static_cast<std::int16_t>(first - second);
            break;
        case 3:
            result = static_cast<std::int16_t>(first * second);
            break;
        default:
            // Whole-number division drops the fraction: 7 and 2 read 3, and 3 and 8 read 0.
            result = static_cast<std::int16_t>(first / second);
            break;
    }
    show("You read on the Output: ");
    show_number(result);
    show_line("");
}

// The friend's answer to how the player likes the device; false for a number that is no answer.
bool talk_about_the_device(std::int16_t answer) {
    switch (answer) {
        case 1:
            show_line("");
            show_line("'It is fascinating.'");
            show_line("'It will be good for future scholars.'");
            show_line("");
            show_line("'I agree.'");
            show_line("'Now, if you would, I must prepare the next meal.'");
            show_line("You nod, and then leave.");
            return true;
        case 2:
            show_line("");
            show_line("'It is kind of interesting.'");
            show_line("'Is this the final product?'");
            show_line("");
            show_line("'No, I was going to work on it now.'");
            show_line("");
            show_line("'Then I won't keep you.'");
            return true;
        case 3:
            show_line("");
            show_line("'It needs work.'");
            show_line("");
            show_line("'Okay, I'll work on it now.'");
            show_line("");
            show_line("'Then I won't disturb you.'");
            return true;
        default:
            // Nothing is printed for an unlisted number; the false result alone makes the caller
            // ask again.
            return false;
    }
}

// The eight notes of the festival pipe, by the number typed less one; each sounds 500 ms.
constexpr std::array<std::int16_t, 8> festival_notes = {264, 294, 328, 352, 392, 438, 494, 528};
constexpr std::int16_t festival_note_ms = 500;

// The pipe at the festival, for the tune alone: one note a prompt until the player stops with
// 9; other numbers are silently ignored.
void play_at_the_festival() {
    for (;;) {
        const auto answer = ask_number("Notes 1-8 or stop (9)  ");
        // Tested before the range check, which would otherwise treat 9 as one of the ignored
        // numbers and leave no way to stop.
        if (answer == 9)
            return;
        // Also guards the table lookup: without it a typed 0 would become -1 and, cast to an
        // unsigned type, an index far past the end.
        if (!in_range(answer, 1, 8))
            continue;
        // A typed 1 reads index 0 and sounds 264; a typed 8 reads index 7 and sounds 528.
        beep(festival_notes[static_cast<std::size_t>(answer - 1)], festival_note_ms);
    }
}

} // namespace

void living_area_scene(GameState& game) {
    enum class State {
        living_arrival,
        living_menu,
        house_arrival,
        look_question,
        look_around,
        try_question,
        machine_intro,
        machine_menu,
        blank_button,
        saying,
        talk_question,
        give_up,
        leave_house,
    };
    State state = State::living_arrival;
    for (;;) {
        switch (state) {
            // No other state leads back here, so the name is asked for once per call of the scene,
            // not after each trip to the house or the festival.
            case State::living_arrival:
                show_line("");
                show_line("You walk into the living area on the Lattice Tree.");
                show_line(
                    "Houses crowd the branches, borne up by the tree's great floating spores.");
                show_line("You remember that a good friend of yours lives somewhere near here.");
                // Stored before the menu can be reached, because the house's arrival text and the
                // friend's entrance both print it.
                game.friend_name = ask_text("What was their name again...?  ");
                show_with_name("Oh, yes, ", game.friend_name, ".");
                show_line("You see a small festival in another, smaller plaza not too far away.");
                state = State::living_menu;
                break;
            case State::living_menu: {
                const auto answer = ask_number("Where do you go? 1.To your friend's house/2.To the "
                                               "festival/3.To the main Plaza  ");
                if (answer == 1) {
                    state = State::house_arrival;
                } else if (answer == 2) {
                    // The festival runs to its end inside this call. The state is still
                    // living_menu afterwards, so the menu is asked again without the arrival text.
                    festival_scene();
                } else if (answer == 3) {
                    return;
                }
                // An unlisted number changes nothing either and simply brings the menu back.
                break;
            }
            case State::house_arrival:
                show_line("");
                show_with_name("You decide to go to ", game.friend_name, "'s house.");
                pause(2000);
                show_line("You arrive at the house, number 16.");
                show_line("You walk in. No one appears to be home.");
                state = State::look_question;
                break;
            case State::look_question:
                state = choose(ask_number("Should you look around? 1.Yes/2.No  "),
                               {State::look_around, State::leave_house}, state);
                break;
            case State::look_around:
                show_line("");
                show_line("You decide to look around for a minute.");
                show_line("There are everyday items placed around the house neatly.");
                show_line("You see a paper on the table.");
                show_line("You try to make it out...");
                pause(2000);
                show_line("Ah, you see numbers.");
                show_line("You see the numbers 1 to 10.");
                show_line("Most are blurred, 3, 5, and 8 are not.");
                show_line("Below the numbers you see two words: 'calculate together'.");
                show_line("");
                show_line("Next to the piece of paper is a small machine.");
                show_line("There are pictures of numbers, each on a button.");
                state = State::try_question;
                break;
            case State::try_question:
                // Declining leads to give_up rather than leave_house; the two differ only in their
                // text, and both end at the living area's menu.
                state = choose(ask_number("Should you try and figure this out? 1.Yes/2.No  "),
                               {State::machine_intro, State::give_up}, state);
                break;
            case State::machine_intro:
                show_line("");
                show_line("You decide to figure this out.");
                show_line("Besides numbers, you see five other symbols.");
                show_line("They are words: merge, constraint, growth, and sacrifice. One is blank");
                state = State::machine_menu;
                break;
            case State::machine_menu: {
                // Only the house number lets the player away from the machine.
                const auto answer = ask_number(
                    "Which do you press? 1.Merge/2.Constraint/3.Growth/4.Sacrifice/5.Blank  ");
                // The check gives press_word_button the 1 to 4 it expects. The state stays as it
                // is, so the menu returns after each result and the player can carry a number from
                // one press to the next.
                if (in_range(answer, 1, 4))
                    press_word_button(answer);
                else if (answer == 5)
                    state = State::blank_button;
                break;
            }
            case State::blank_button:
                show_line("");
                show_line("You press the blank button.");
                show_line("A wireframe projects out. There is space to type in a number.");
                // Each press of the blank button allows one try. A wrong number goes back to the
                // machine's menu, where the player can calculate further or press 5 to try again.
                if (ask_number("The Output says to press the Number of this House: ") ==
                    house_number) {
                    state = State::saying;
                } else {
                    show_line("It rejects the number.");
                    state = State::machine_menu;
                }
                break;
            case State::saying:
                show_line("");
                show_line("The number of the house is 16.");
                show_line("A piece of paper comes out of a slot.");
                show_line("It reads: 'Machines Sustain Future Society'.");
                show_line("");
                show(game.friend_name);
                show_line(" enters.");
                show_line("'How do you like the device?'");
                state = State::talk_question;
                break;
            case State::talk_question:
                // While the answer is not one of the three, the state stays and only the question
                // is repeated, not the friend's entrance. A real answer has already printed its
                // conversation by the time the state changes.
                if (talk_about_the_device(ask_number(
                        "1.It is fascinating/2.It is kind of interesting/3.It needs work  ")))
                    state = State::leave_house;
                break;
            case State::give_up:
                show_line("");
                show_line("You decide to leave the house, there is nothing else to do.");
                show_line("You to leave the house.");
                state = State::living_menu;
                break;
            // Reached by declining to look around as well as after the talk with the friend.
            // Nothing records a solved machine, so the next visit begins again at house_arrival
            // with the whole puzzle to do.
            case State::leave_house:
                show_line("");
                show_line("You leave the house.");
                state = State::living_menu;
                break;
        }
    }
}

// Takes no game state and leaves nothing behind: whatever the player does here, the next visit
// opens with the same arrival text.
void festival_scene() {
    enum class State {
        festival_arrival,
        festival_menu,
        mask,
        food,
        pipe,
        festival_menu_again,
        leave_festival
    };
    // Both forms of the menu take the same answers; any other number leads to the first form,
    // so after an odd answer the later form's "now" is dropped.
    const auto choice = [](std::int16_t answer) {
        // With the states listed in the order of the menu, 3 gives the pipe. A 7 typed at either
        // menu gives festival_menu, which asks again without the arrival text.
        return choose(answer, {State::mask, State::food, State::pipe, State::leave_festival},
                      State::festival_menu);
    };
    State state = State::festival_arrival;
    for (;;) {
        switch (state) {
            case State::festival_arrival:
                show_line("");
                show_line("There is a large festival going on.");
                show_line("People fill the little plaza, celebrating wherever you look.");
                show_line("Some of them wear painted masks of bark and feathers.");
                show_line("Some are playing their pipes, each a little out of step.");
                show_line("Others crowd around the stalls, eating food hot from the ovens.");
                show_line("Everyone is laughing and having a wonderful time.");
                state = State::festival_menu;
                break;
            case State::festival_menu:
                state = choice(
                    ask_number("Do you 1.Get a mask/2.Eat some food/3.Play your pipe/4.Leave?  "));
                break;
            case State::mask:
                show_line("");
                show_line("You get a mask.");
                show_line("You tell a sacry legend to children using the mask.");
                show_line("They are amused.");
                state = State::festival_menu_again;
                break;
            case State::food:
                show_line("");
                show_line("You go and get some food.");
                show_line("You eat it, and it tastes really good!");
                state = State::festival_menu_again;
                break;
            case State::pipe:
                show_line("");
                show_line("You get out your pipe and play.");
                // Keeps control through its own prompts until the player types 9; only then does
                // the festival's menu come back.
                play_at_the_festival();
                state = State::festival_menu_again;
                break;
            // Entered only after a mask, food or the pipe, which is what its "now" refers to.
            case State::festival_menu_again:
                state = choice(ask_number(
                    "Do you now 1.Get a mask/2.Eat some food/3.Play your pipe/4.Leave?  "));
                break;
            case State::leave_festival:
                show_line("");
                show_line("You leave the festival.");
                // The only way out of the loop; the caller then carries on with its own menu.
                return;
        }
    }
}

} // namespace ostavel::game
