/*
 * Runs the School and its Library as two loops over a local state: a case prints its lines, may
 * ask a question, then sets the next state, keeps the present one or returns. The small functions
 * above the scenes hold the spoken texts and the prism's rules, while the scenes decide which of
 * them to call and what follows. The School calls the Library as a scene within its own and goes
 * on at its later menu afterwards. Of the game state, the Weave study writes the bonus and the
 * lessons read the player's name. The prism's arrangement lives inside one Library visit.
 */
#include "game/school.h"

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

// ---- The lectures ----

// How lectures 1 and 3 end.
void teacher_leaves() {
    // Lecture 2 closes with lines of its own because an Elder gives it, and lectures 4 and 5 have
    // no teacher who could leave, so a change here reaches just the two callers.
    show_line("The teacher finishes her lecture and leaves the chamber.");
    show_line("You read a little more from the school's books, and then you leave.");
}

void lecture_on_the_ages() {
    show_line("");
    show_line("A teacher enters.");
    show_line("She tells of the Ages other than Ostavel, the worlds beyond our own:");
    show_line("Serrath, Ombrelith, Kharvost, Lysendral, Thessamoor, and some others.");
    teacher_leaves();
}

// The closing line about scholars who stay behind leads into the study offer, which school_scene
// makes after this lecture alone. The two should be changed together.
void lecture_on_the_weave_rituals() {
    show_line("");
    show_line("An Elder enters.");
    show_line("He begins to explain the symbiosis that keeps Ostavel alive.");
    show_line("'The Lattice plant grows around the geothermal vents under the water.'");
    show_line("'Its Roots grow deep in the mineral-rich sediments of the sea floor.'");
    show_line("'The Puffer Spores are airborne spore sacs, drifting high above us.'");
    show_line("'When they grow weak, they migrate down to the vents,'");
    show_line("'where they replenish themselves with the heated carbon gases.'");
    show_line("'The reinflated spore re-enters the sky, where the gases are exchanged.'");
    show_line("'This is how the air of Ostavel is replenished.'");
    show_line("");
    show_line("'We trim and splice the lattice roots, putting the old roots together'");
    show_line("'with the new ones, so that their structures grow stronger.'");
    show_line("'The spores hold up the branches of the Lattice Tree.'");
    show_line("'In the Weave, balance is everything.'");
    show_line("'Only through balance can Ostavel survive.'");
    show_line("The Elder finishes his lecture and leaves the chamber.");
    show_line("Some scholars stay behind to study, while others leave.");
}

// The study raises the bonus to 3 however often it is done: knowing the tradition helps the
// ritual once, not once per visit.
void study_the_weave(GameState& game) {
    show_line("");
    show_line("You study the Weave.");
    pause(2000);
    game.weave_study_bonus = 3;
    show_line("Your knowledge of the tradition increases.");
    show_line("You understand the ways of the rituals better.");
}

// The same four poems are recited in lesson_on_vocabulary in a different order, so a change of
// wording has to be made in both places.
void lecture_on_vocabulary() {
    show_line("");
    show_line("A teacher enters.");
    show_line("She goes through many of Ostavel's words and what each of them means.");
    show_line("She tells of the four poems Tovel Anwick taught of the Ages he visited:");
    show_line("'Dynamic Forces Spur Change'");
    show_line("'Energy Powers Future Motion'");
    show_line("'Balanced Systems Stimulate Civilizations'");
    show_line("'Nature Encourages Mutual Dependence'");
    teacher_leaves();
}

void lecture_on_geography() {
    show_line("");
    show_line("The teacher does not enter.");
    show_line("You and your fellow scholars study the maps of Ostavel instead.");
    show_line("You see the Lattice Tree that holds the school and your house.");
    show_line("You see the nearby Lattice Trees that hold up the main village.");
    show_line("You see the Lattice Tree where the Link In Point stands.");
    show_line("You see several other Lattice Trees scattered across the sea.");
}

void lecture_on_ice_shields() {
    show_line("");
    show_line("The teacher does not enter.");
    show_line("You and your fellow scholars discuss the Ice Shields instead.");
    show_line("You listen and learn as the others speak.");
    show_line("The crystals of the Ice Shields were mined on the Age of Kharvost.");
    show_line("Each crystal gives off a harmonic, a tone too deep to hear.");
    show_line("The harmonic makes the water molecules near it bond together.");
    show_line("This forms a shield of ice in the shape of a sphere around the crystal.");
    show_line("The device is powered by geothermal heat from below the Lattice Trees.");
    show_line("The scholars finish and leave, and you follow them out.");
}

// The default branch takes subject 5 and would take any unlisted number as well. The caller asks
// for 1 to 5, so here it means the Ice Shields. A further lecture needs its own case, a line in
// the subject list and a wider range in the prompt.
void lecture(std::int16_t subject) {
    switch (subject) {
        case 1:
            lecture_on_the_ages();
            return;
        case 2:
            lecture_on_the_weave_rituals();
            return;
        case 3:
            lecture_on_vocabulary();
            return;
        case 4:
            lecture_on_geography();
            return;
        default:
            lecture_on_ice_shields();
            return;
    }
}

// ---- The lessons ----

void scholars_sit_down() {
    // The common opening of the three lessons. The empty line at its end sets off the speech, so a
    // lesson can start directly with its first quoted line.
    show_line("");
    show_line("Several scholars sit in front of you.");
    show_line("They wait to hear your words of wisdom.");
    show_line("");
}

// The game state is const here: giving a lesson reads the player's name and leaves no mark on the
// game, unlike the study of the Weave.
void lesson_on_the_ages(const GameState& game) {
    scholars_sit_down();
    show_line("'Long ago Idrun Maelvastre, a man of the Serrathi, came to Ostavel.'");
    show_line("'He taught us of the Ages, and of his quest to write learning Ages.'");
    show_line("'Tovel Anwick of Ostavel helped him, but Idrun's sons brought civil war.'");
    show_line("'Tovel was exiled for over twenty years, until a stranger helped him.'");
    show_line("'Nessa Quillorn was her name, and she helped him return to Ostavel.'");
    show_line("'Tovel taught us of the Ages he had visited:'");
    show_line("'Ombrelith, the Age he made his home, and the chief anchor Age;'");
    show_line("'Kharvost, the Age of dynamic force;'");
    show_line("'Lysendral, the Age of energy;'");
    show_line("'Thessamoor, the Age of nature.'");
    show_line("'Idrun used these Ages for his lessons, each Age holding its own theme.'");
    show_line("");
    show_line("An Elder standing at the doorway comes in.");
    show_with_name("'Very well said, ", game.player_name, " , very good indeed.'");
    show_line("'It reminds me of the saying, 'Question Explore Discover Remember'.'");
    show_line("'A very good lesson. It is time for the Weaving lesson, however.'");
    // The three pieces are joined just as they stand, so the space, the full stop and the quotes
    // around the name must be in the literals. For a player called Ada the line reads 'Thank you,
    // Ada.'
    show_with_name("'Thank you, ", game.player_name, ".'");
    show_line("");
    show_line("All the scholars leave. You return to the main hall.");
}

// The first part of lesson 2, up to the Elder's offer.
void lesson_on_tradition(const GameState& game) {
    scholars_sit_down();
    show_line("'Ostavel is our home Age.'");
    show_line("'Through the Lattice Trees, the Roots and the spores,'");
    show_line("'our people have survived for generations.'");
    show_line("'To take care of our home, we must take care of the Lattice Trees.'");
    show_line("'There are three steps in the care of our home:'");
    show_line("'Trimming the Lattice Roots, weaving the Roots, guiding the puffer spores.'");
    show_line("");
    show_line("An Elder comes in.");
    show_with_name("'Greetings, ", game.player_name, ".'");
    // The offer is left unanswered here. The question belongs to the elder_offer state of
    // school_scene, which then calls elder_takes_over for 1 or player_finishes_tradition for 2.
    show_line("'If you wish, I can finish the lesson for you.'");
}

void elder_takes_over() {
    show_line("");
    show_line("'Okay, Elder. You may teach.'");
    show_line("You pack your stuff and leave.");
}

// Picks up the speech where lesson_on_tradition broke off and goes through its three steps in the
// same order: trimming, weaving, guiding. Neither ending of the lesson takes the game state, so
// the player's choice changes only what is printed.
void player_finishes_tradition() {
    show_line("");
    show_line("'That's okay, I'll finish'");
    show_line("");
    show_line("The Elder nods and then leaves.");
    show_line("");
    show_line("'Where was I? Oh, yes...'");
    show_line("'In trimming, the Roots must be trimmed properly.'");
    show_line("'If they are left too long, the spores are smothered.'");
    show_line("'If they are cut too short, the spores can break free.'");
    show_line("'You must find the balance in the task.'");
    show_line("'When weaving, the Roots must be carefully woven and spliced,'");
    show_line("'or damage can result.'");
    show_line("'It is up to each of us to uphold the ritual.'");
    show_line("'Last, when guiding the puffer spores, you must play a perfect note.'");
    show_line("'Using a pipe, find the right balance in the note to draw the spores.'");
    show_line("'Then you need only use the nets carefully.'");
    show_line("'That is all for now. Please continue your studies.'");
    show_line("");
    show_line("You leave the scholars to study.");
}

void lesson_on_vocabulary() {
    scholars_sit_down();
    show_line("'Listen to these poems.'");
    show_line("'They hold words of wisdom, given to us by Tovel Anwick,'");
    show_line("'who learned them from the writer Idrun Maelvastre.'");
    show_line("");
    show_line("'Energy Powers Future Motion'");
    show_line("'Nature Encourages Mutual Dependence'");
    show_line("'Dynamic Forces Spur Change'");
    show_line("'Balanced Systems Stimulate Civilizations'");
    show_line("");
    show_line("'These four poems are the basis of all Ages, including Ostavel.'");
    show_line("'By putting all three together, you get the Balanced Systems.'");
    show_line("'Study all the other words very carefully.'");
    show_line("'Go to the archives and study them now.'");
    show_line("The scholars leave, and you leave after them.");
}

// ---- The Prism Puzzle ----

constexpr int segment_count = 5;
using PrismPositions = std::array<std::int16_t, segment_count>;

// The colours turn in the order of the paint at the School's entrance; each segment starts the
// cycle one colour further on, so segment s shows white at position 6 - s.
Text colour_word(int segment, std::int16_t position) {
    // Outside 1 to 5 the sum below could be negative, and the remainder with it.
    assert(segment >= 1 && segment <= segment_count && in_range(position, 1, segment_count));
    // The space at the end of each word separates the colours on the puzzle line, as
    // show_puzzle_line adds none. White stands last, at index 4, and the 6 - segment test in
    // prism_solved depends on that place: moving white here means changing the test too.
    static constexpr std::array<const char*, segment_count> cycle = {"yellow ", "red ", "green ",
                                                                     "blue ", "white "};
    // Segment and position both count from 1, hence the two subtractions. Segment 3 at position 3
    // gives (2 + 2) % 5 = 4, white; turned to position 4 it gives (2 + 3) % 5 = 0, yellow again.
    // The largest sum is 4 + 4 = 8, which wraps to 3, so the index stays within the table.
    return cycle[static_cast<std::size_t>((segment - 1 + position - 1) % segment_count)];
}

// The first four colours go out through show, which keeps the console line open, and the fifth
// through show_line, which ends it. The positions must already be drawn: a zero would fail the
// assertion in colour_word.
void show_puzzle_line(const PrismPositions& prism_position) {
    show("The Puzzle: ");
    for (int segment = 1; segment < segment_count; ++segment)
        show(colour_word(segment, prism_position[static_cast<std::size_t>(segment - 1)]));
    show_line(colour_word(segment_count, prism_position[segment_count - 1]));
}

// Every segment white: 5, 4, 3, 2, 1.
bool prism_solved(const PrismPositions& prism_position) {
    // Positions are compared, not colour words, and the first mismatch settles it: 5, 4, 2, 2, 1
    // fails at segment 3, which needs 3. As each segment is white at one position only, a single
    // arrangement out of 5 x 5 x 5 x 5 x 5 = 3125 passes.
    for (int segment = 1; segment <= segment_count; ++segment) {
        if (prism_position[static_cast<std::size_t>(segment - 1)] != 6 - segment)
            return false;
    }
    return true;
}

// Each attempt seeds the generator afresh, then draws the segments in order; whatever comes out
// is used, even an arrangement that is already solved.
PrismPositions draw_prism() {
    randomize();
    PrismPositions prism_position{};
    // The reference is needed to write into the array; with a copy the zeros would stay. The code
    // counts on draws of 0 to 4, which the added 1 turns into the positions 1 to 5 that
    // colour_word asserts.
    for (auto& position : prism_position)
        position = static_cast<std::int16_t>(random_below(5) + 1);
    return prism_position;
}

} // namespace

// The state is local, so each visit starts at the arrival, and what outlasts a visit is only what
// was written into the game. The loop ends at two places, answer 4 in the first menu and answer 4
// in the later menu.
void school_scene(GameState& game) {
    enum class State {
        arrival,
        first_menu,
        chamber,
        subject_list,
        subject_prompt,
        study_offer,
        weave_study,
        teach_readiness,
        lesson_plan,
        teach_prompt,
        elder_offer,
        later_menu,
    };
    State state = State::arrival;
    for (;;) {
        switch (state) {
            case State::arrival:
                show_line("");
                show_line("You arrive at the place of learning on Ostavel.");
                show_line("The entranceway is filled with colors.");
                show_line("You see the yellow, red, green, blue, and white paint.");
                show_line("The School is a special place on Ostavel.");
                state = State::first_menu;
                break;
            case State::first_menu: {
                show_line("");
                // A number such as 7 matches no branch, so the state stays and the whole case runs
                // again, empty line included. The later menu uses ask_choice instead, which
                // repeats the prompt alone.
                const auto answer =
                    ask_number("Are you here to: 1.Learn/2.Teach/3.Study/4.Leave? ");
                if (answer == 1) {
                    state = State::chamber;
                } else if (answer == 2) {
                    state = State::teach_readiness;
                } else if (answer == 3) {
                    library_scene();
                    // Reached once the player has left the Library. From here on the visit
                    // continues at the later menu, not at the entrance one.
                    state = State::later_menu;
                } else if (answer == 4) {
                    return;
                }
                break;
            }
            case State::chamber:
                show_line("");
                show_line("You enter the learning chamber.");
                // Passing the current state as the last argument makes an unlisted number show the
                // chamber lines again. Only the first menu leads here; the later menu goes
                // directly to the subject list, without asking whether the player is ready.
                state = choose(ask_number("Are you ready to learn? 1.Yes/2.No  "),
                               {State::subject_list, State::first_menu}, state);
                break;
            case State::subject_list:
                show_line("");
                show_line("What will you study?");
                show_line("1. The Ages");
                show_line("2. The Weave rituals");
                show_line("3. Ostaveli Vocabulary");
                show_line("4. Ostavel Geography");
                show_line("5. Ice Shield Chemistry");
                // The list has a state of its own, apart from the prompt, so that a wrong number
                // does not print it again: ask_choice repeats its question inside the next state.
                state = State::subject_prompt;
                break;
            case State::subject_prompt: {
                const auto subject = ask_choice("What will you learn?  ", 1, 5);
                lecture(subject);
                // Only the Weave lecture leads to the study offer, which is the one way to
                // weave_study and so to the bonus. The other four go straight to the later menu.
                state = subject == 2 ? State::study_offer : State::later_menu;
                break;
            }
            case State::study_offer:
                // A refusal leaves weave_study_bonus as it is, so a bonus from an earlier study is
                // kept.
                if (ask_choice("Do you study? 1.Yes/2.No  ", 1, 2) == 1)
                    state = State::weave_study;
                else
                    state = State::later_menu;
                break;
            case State::weave_study:
                study_the_weave(game);
                state = State::later_menu;
                break;
            case State::teach_readiness:
                // Both menus lead here, but a No goes to the first menu in either case. A player
                // who came from the later menu is then back at the entrance question, where
                // learning passes through the chamber again.
                if (ask_choice("Are you ready to teach? 1.Yes/2.No  ", 1, 2) == 1)
                    state = State::lesson_plan;
                else
                    state = State::first_menu;
                break;
            case State::lesson_plan:
                show_line("");
                show_line("You look through our books, and the school's books.");
                show_line("You plan the subjects you can teach.");
                show_line("1. The Ages");
                show_line("2. Ostavel Tradition");
                show_line("3. Vocabulary");
                state = State::teach_prompt;
                break;
            case State::teach_prompt: {
                // The range matches the three lines of the lesson plan, which is why the last
                // branch below can only mean subject 3.
                const auto subject = ask_choice("What will you teach?  ", 1, 3);
                if (subject == 1) {
                    lesson_on_the_ages(game);
                    state = State::later_menu;
                } else if (subject == 2) {
                    lesson_on_tradition(game);
                    state = State::elder_offer;
                } else {
                    lesson_on_vocabulary();
                    state = State::later_menu;
                }
                break;
            }
            case State::elder_offer:
                if (ask_choice("'Shall I?' 1.Yes/2.No  ", 1, 2) == 1)
                    elder_takes_over();
                else
                    player_finishes_tradition();
                state = State::later_menu;
                break;
            case State::later_menu: {
                const auto answer =
                    ask_choice("Will you now: 1.Learn/2.Teach/3.Study/4.Leave? ", 1, 4);
                if (answer == 1) {
                    state = State::subject_list;
                } else if (answer == 2) {
                    state = State::teach_readiness;
                } else if (answer == 3) {
                    // The state is not touched, so the later menu asks again after the Library. As
                    // ask_choice lets only 1 to 4 through, the branch after this one is answer 4,
                    // leaving.
                    library_scene();
                } else {
                    return;
                }
                break;
            }
        }
    }
}

// No game state is passed in and nothing is returned, so a solved puzzle leaves no trace beyond
// the printed lines. The scene ends either without a word, by answer 2 at the library prompt, or
// with the farewell lines of the leaving state.
void library_scene() {
    enum class State {
        arrival,
        library_prompt,
        study,
        leaving,
        puzzle_intro,
        display,
        position,
        check,
        not_solved,
        solved,
    };
    State state = State::arrival;
    // All zeros is not a valid arrangement, as positions run from 1 to 5. The states that show or
    // test the prism are first reached through puzzle_intro, which replaces these values.
    PrismPositions prism_position{};
    // Declared outside the loop because it carries the chosen segment from the display state to
    // the position state, which run in separate passes. The 1 is never used: display assigns the
    // segment before position reads it.
    int segment = 1;
    for (;;) {
        switch (state) {
            case State::arrival:
                show_line("");
                show_line("You arrive at the Library.");
                show_line("You see scholars learning and studying, and teachers and Elders "
                          "educating.");
                state = State::library_prompt;
                break;
            case State::library_prompt:
                if (ask_choice("Will you go to study? 1.Yes/2.No  ", 1, 2) == 2)
                    return;
                state = State::study;
                break;
            case State::study:
                show_line("");
                show_line("You begin to study.");
                pause(2000);
                show_line("You feel you can understand more things.");
                show_line("You stop reading and see a Prism Puzzle in front of you.");
                // Declining the puzzle ends the visit through the leaving state; the library
                // prompt is not asked again.
                if (ask_choice("Do you try and solve it? 1.Yes/2.No  ", 1, 2) == 1)
                    state = State::puzzle_intro;
                else
                    state = State::leaving;
                break;
            case State::leaving:
                show_line("");
                show_line("You finish studying.");
                show_line("You leave the Library.");
                return;
            case State::puzzle_intro:
                show_line("");
                show_line("The Prism Puzzle is a toy for young scholars,");
                show_line("and a mind exercise for older scholars, teachers and Elders alike.");
                show_line("You feel ready to put your mind to the test.");
                pause(1000);
                show_line("");
                show_line("You see the Prism is arranged into five sections:");
                show_line("The object is to turn each one so that the end prism is totally clear.");
                show_line("To do this, all segments must first be white.");
                show_line("Each one segment must be turned the correct number of times.");
                show_line("You begin...");
                show_line("");
                // Drawn here and not in display, which runs again after each turn and each failed
                // check: a draw there would throw away the player's work. Taking up the puzzle
                // again later brings a new arrangement.
                prism_position = draw_prism();
                state = State::display;
                break;
            case State::display: {
                show_line("");
                show_puzzle_line(prism_position);
                show_line("If you have solved it, press 6");
                // 1 to 5 name a segment and 6 asks for the check. No answer gives up the puzzle,
                // so these states are left only through a check that finds it solved.
                const auto answer = ask_choice("Which do you change? Segment 1-5 or 6  ", 1, 6);
                if (answer == 6) {
                    state = State::check;
                } else {
                    segment = answer;
                    state = State::position;
                }
                break;
            }
            case State::position: {
                show_line("");
                // A number outside 1 to 5 changes neither the state nor the segment, so the same
                // question returns for the same segment with the prism as it was.
                const auto answer = ask_number("What position do you change it to? 1-5  ");
                if (in_range(answer, 1, 5)) {
                    // The answer is where the segment now stands, not a number of turns.
                    prism_position[static_cast<std::size_t>(segment - 1)] = answer;
                    // Setting a position does not test the prism. From 2, 4, 3, 2, 1, moving
                    // segment 1 to position 5 gives the solution 5, 4, 3, 2, 1, yet the player
                    // still has to answer 6 in display to have it recognised.
                    state = State::display;
                }
                break;
            }
            case State::check:
                show_line("");
                show_puzzle_line(prism_position);
                state = prism_solved(prism_position) ? State::solved : State::not_solved;
                break;
            case State::not_solved:
                show_line("");
                show_line("You have not yet solved it.");
                // A failed check keeps the arrangement, so the player carries on from the same
                // positions.
                state = State::display;
                break;
            case State::solved:
                show_line("");
                show_line("The white prism turns clear.");
                show_line("You have solved it.");
                show_line("You feel proud.");
                show_line("A message of light shoots out.");
                show_line("'Survival Depends Tradition Control'");
                // Solving leads back to the library prompt, not out of the scene: the player can
                // study once more and meet a newly drawn prism, or leave with 2.
                state = State::library_prompt;
                break;
        }
    }
}

} // namespace ostavel::game
