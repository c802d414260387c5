/*
 * Plays the Weaving ritual as a chain of small state machines. The scene greets the player and, on
 * a yes, trims roots, weaves branches, plays the pipe, throws nets if the pipe drew the spores,
 * and ends with the Elder's verdict. One RitualScores travels by reference through the tasks, each
 * writing its own field, so they must all run before the fields are summed. A state that gets an
 * unusable answer stays put or steps back, which asks the question again. Ctrl-C at a prompt
 * throws through these functions, and none of them catches it.
 */
#include "game/weaving.h"

#include "game/scene.h"
#include "runtime/console.h"
#include "runtime/input.h"
#include "runtime/sound.h"

#include <array>
#include <cassert>

namespace ostavel::game {

using namespace ostavel::runtime;

namespace {

// The pipe's bands, from the lowest notes to the highest.
enum class PipeBand {
    too_low,
    low,
    nearly_low,
    a_little_low,
    right,
    a_little_high,
    high,
    too_high
};

// One row of the pipe table: the band picks the words for a note, and scores is indexed by the
// attempt counter, which starts at 0.
struct PipeNote {
    PipeBand band;
    // The score of this note at the first, second and third attempt.
    std::array<std::int16_t, 3> scores;
};

// Sizes note_prompts and the message arrays and ends the loop in call_the_spores. PipeNote::scores
// has its own 3, so the two must change together.
constexpr int pipe_attempts = 3;
constexpr std::int16_t lowest_note = 1;
// pipe_notes holds one row for each note from lowest_note up to this one; a higher bound without
// more rows would let the lookup run past the table.
constexpr std::int16_t highest_note = 16;
// The pitch rises evenly with the note: 8 sounds at 1000 Hz, 9 at 1125 and 16 at 2000, which still
// fits the 16-bit argument of beep.
constexpr std::int16_t hertz_per_note = 125;
constexpr std::int16_t note_length_ms = 2000;

// Notes 1 to 16; only 8 and 9 draw the spores, and the later the try the less it earns.
constexpr std::array<PipeNote, 16> pipe_notes{{
    {PipeBand::too_low, {0, 0, 0}},
    {PipeBand::too_low, {0, 0, 0}},
    {PipeBand::too_low, {0, 0, 0}},
    {PipeBand::low, {2, 1, 0}},
    {PipeBand::low, {2, 1, 0}},
    {PipeBand::nearly_low, {2, 1, 0}},
    {PipeBand::a_little_low, {3, 2, 1}},
    {PipeBand::right, {10, 7, 5}},
    {PipeBand::right, {10, 7, 5}},
    {PipeBand::a_little_high, {3, 2, 1}},
    {PipeBand::high, {2, 1, 0}},
    {PipeBand::high, {2, 1, 0}},
    {PipeBand::high, {2, 1, 0}},
    {PipeBand::too_high, {0, 0, 0}},
    {PipeBand::too_high, {0, 0, 0}},
    {PipeBand::too_high, {0, 0, 0}},
}};

// Indexed by the attempt, so the wording tells the player how many tries are left.
constexpr std::array<const char*, pipe_attempts> note_prompts{
    "Play a note. 1-16  ",
    "Try another note. 1-16  ",
    "Try another note one last time. 1-16  ",
};

// What the player hears in a wrong note, at each attempt; the right band has its own lines.
const char* wrong_note_message(PipeBand band, int attempt) {
    // attempt indexes arrays of pipe_attempts entries, so the caller must pass it before counting
    // the failed try.
    assert(attempt >= 0 && attempt < pipe_attempts);
    using Messages = std::array<const char*, pipe_attempts>;
    switch (band) {
        case PipeBand::too_low:
            // The array is a temporary, but its elements point to string literals, which last for
            // the whole run, so the returned pointer outlives it.
            return Messages{"It sounded too low. Try again.", "It sounded too low. Try once more.",
                            "It sounded too low."}[attempt];
        case PipeBand::low:
            return Messages{"It sounded low. Try again.", "It sounded low. Try once more.",
                            "It sounded low."}[attempt];
        case PipeBand::nearly_low:
            return Messages{"It sounded a low. Try again.", "It sounded a low. Try once more.",
                            "It sounded a low."}[attempt];
        case PipeBand::a_little_low:
            return Messages{"It sounded a little low. Try again.",
                            "It sounded a little low. Try once more.",
                            "It sounded a little low."}[attempt];
        case PipeBand::a_little_high:
            return Messages{"It sounded a little high. Try again.",
                            "It sounded a little high. Try once more.",
                            "It sounded a little high."}[attempt];
        case PipeBand::high:
            return Messages{"It sounded high. Try again.", "It sounded high. Try once more.",
                            "It sounded high."}[attempt];
        case PipeBand::too_high:
            return Messages{"It sounded too high. Try again.",
                            "It sounded too high. Try once more.", "It sounded too high."}[attempt];
        // call_the_spores leaves for its spores_came state before asking for a message in this
        // band, so the case only completes the switch and falls to the empty text below.
        case PipeBand::right:
            break;
    }
    return "";
}

// What one throw shows and earns; the row for throw n stands at index n - 1.
struct NetThrow {
    const char* line;
    std::int16_t score;
};

// The throws 1 to 5: the middle one catches the best spores.
constexpr std::array<NetThrow, 5> net_throws{{
    {"Bad timing, you caught nothing.", 0},
    {"Too low, you caught bad spores.", 2},
    {"Perfect throw, you caught the best spores.", 5},
    {"A little high, but you manage to catch good spores.", 4},
    {"Too high, the nets fall, catching nothing.", 0},
}};

// The Elder's five verdicts, from the worst; the bands of the total meet without gaps.
enum class Grade { not_proficient_in_traditions, not_proficient, not_bad, good, excellent };

// The tests run upward and each one returns, so every step needs only its upper bound: 15 passes
// the first two and is not_bad, 16 is good. A negative total would land in the lowest grade.
Grade verdict_grade(std::int16_t total) {
    if (total <= 5)
        return Grade::not_proficient_in_traditions;
    if (total <= 10)
        return Grade::not_proficient;
    if (total <= 15)
        return Grade::not_bad;
    if (total <= 20)
        return Grade::good;
    // From 21 up. With weave_study_bonus at 0, full marks elsewhere and the right note on the
    // second try give 5 + 5 + 7 + 5 = 22, but on the third try only 20, which is still good.
    return Grade::excellent;
}

} // namespace

// Takes the game as const: the name and the study bonus are read, and nothing about the visit is
// recorded there.
void weaving_scene(const GameState& game) {
    enum class State { arrival, ready_prompt, ritual_start };
    State state = State::arrival;
    for (;;) {
        switch (state) {
            case State::arrival:
                show_line("");
                show_line("You arrive at the Weaving.");
                show_line("Several other people are here, all deep in the ritual.");
                show_line("An Elder approahes you.");
                show_with_name("'Greetings, ", game.player_name, ".'");
                show_with_name("'Do not forget, ", game.player_name,
                               " , that the key to the ritual is balance.'");
                show_line("'Are you ready for the ritual?'");
                show_line("");
                state = State::ready_prompt;
                break;
            case State::ready_prompt: {
                const auto answer = ask_number("1.Yes, I am ready/2.No, I will leave ");
                // Any number but 1 or 2 leaves the state alone, so the question returns without
                // the greeting. Esc does the same, because ask_number gives 0 for it.
                if (answer == 1)
                    state = State::ritual_start;
                else if (answer == 2)
                    return;
                break;
            }
            case State::ritual_start: {
                // Made anew for each ritual, so a task that is skipped counts as 0 and no points
                // carry over from an earlier visit.
                RitualScores scores{};
                show_with_name("'Good, please proceed, ", game.player_name, "'");
                show_line("Your first task is to trim the Lattice Roots.");
                show_line("The first few Roots are about 7 long.");
                trim_roots(scores);
                weave_branches(scores);
                finish_ritual(game, scores);
                return;
            }
        }
    }
}

// Gives a second try only when the first cut was too small. Cutting too much ends the task at
// once, and a proper cut earns the same 5 on either try.
void trim_roots(RitualScores& scores) {
    enum class State { trim_1, too_long, trim_2, proper, too_much, still_too_long, weave_intro };
    constexpr auto prompt = "How much will you trim them? 0-7  ";
    State state = State::trim_1;
    // Kept outside the loop because it is set in trim_1 and shown in too_long, a later pass of the
    // switch.
    std::int16_t first_answer = 0;
    for (;;) {
        switch (state) {
            case State::trim_1: {
                const auto answer = ask_number(prompt);
                // Numbers outside 0 to 7 match no branch, so the same prompt comes back. Esc
                // arrives as 0 and therefore counts as trimming nothing, which leads to too_long.
                if (in_range(answer, 0, 2))
                    state = State::too_long;
                else if (in_range(answer, 3, 5))
                    state = State::proper;
                else if (in_range(answer, 6, 7))
                    state = State::too_much;
                // Stored even when the answer is out of range; too_long is reached only in the
                // pass after a usable answer, so that is the one it shows.
                first_answer = answer;
                break;
            }
            case State::too_long:
                beep(1000, 1000);
                show_line("It looks too long.");
                show("You trimmed off ");
                show_number(first_answer);
                show_line("last time.");
                show_line("Try some other roots.");
                state = State::trim_2;
                break;
            // The same ranges as in trim_1, except that 0 to 2 now ends the task with 1 point
            // instead of granting another try.
            case State::trim_2: {
                const auto answer = ask_number(prompt);
                if (in_range(answer, 0, 2))
                    state = State::still_too_long;
                else if (in_range(answer, 3, 5))
                    state = State::proper;
                else if (in_range(answer, 6, 7))
                    state = State::too_much;
                break;
            }
            case State::proper:
                beep(1000, 2000);
                pause(2000);
                show_line("The Lattice Roots look to be of proper length.");
                show_line("You continue to trim the Lattice Roots.");
                beep(1000, 2000);
                scores.trim_score = 5;
                state = State::weave_intro;
                break;
            // Reached from either try. The single point is the same as for roots left too long
            // twice.
            case State::too_much:
                beep(1000, 3000);
                show_line("It looks like you trimmed too much.");
                show_line("You move on to the Weaving.");
                scores.trim_score = 1;
                state = State::weave_intro;
                break;
            case State::still_too_long:
                show_line("It still looks too long.");
                show_line("You move onto the Weave.");
                scores.trim_score = 1;
                state = State::weave_intro;
                break;
            // The common way out: the three states that set trim_score all pass through here.
            case State::weave_intro:
                show_line("You move on to the Weave.");
                show_line("");
                show_line("You must Weave the branches carefully.");
                return;
        }
    }
}

// The first speed settles the task if it is 3 to 5 or 9 to 10; 1 to 2 and 6 to 8 earn one more
// try. The second try always settles it once the number is in range.
void weave_branches(RitualScores& scores) {
    enum class State {
        weave_1,
        not_staying,
        not_going_well_yet,
        weave_2,
        nicely,
        damaged,
        still_not_staying,
        not_going_well,
    };
    State state = State::weave_1;
    for (;;) {
        switch (state) {
            case State::weave_1: {
                const auto answer = ask_number("How fast do you Weave? 1-10  ");
                // Unlike in trim_roots, 0 lies outside the ranges here, so Esc only brings the
                // question back.
                if (in_range(answer, 1, 2))
                    state = State::not_staying;
                else if (in_range(answer, 3, 5))
                    state = State::nicely;
                else if (in_range(answer, 6, 8))
                    state = State::not_going_well_yet;
                else if (in_range(answer, 9, 10))
                    state = State::damaged;
                break;
            }
            case State::not_staying:
                beep(1000, 3000);
                show_line("The Weaving is not staying properly.");
                state = State::weave_2;
                break;
            // Leads to the same second try as not_staying; only the sound and the words differ.
            case State::not_going_well_yet:
                beep(1000, 1000);
                show_line("It's not going well, try again.");
                show_line("You must Weave the branches carefully.");
                state = State::weave_2;
                break;
            case State::weave_2: {
                const auto answer = ask_number("How fast do you Weave this time? 1-10  ");
                if (in_range(answer, 1, 2))
                    state = State::still_not_staying;
                else if (in_range(answer, 3, 5))
                    state = State::nicely;
                else if (in_range(answer, 6, 8))
                    state = State::not_going_well;
                else if (in_range(answer, 9, 10))
                    state = State::damaged;
                break;
            }
            // Both tries lead here, so a first failure costs nothing if the second speed is right.
            case State::nicely:
                beep(1000, 2000);
                pause(2000);
                show_line("The Weaving is going nicely.");
                show_line("You continue to Weave.");
                beep(1000, 2000);
                show_line("You move onto the Puffer Spores.");
                scores.weave_score = 5;
                return;
            // Too fast is the worst result: 0 points, even on the first try, while two poor but
            // slower speeds still earn 1.
            case State::damaged:
                beep(1000, 500);
                show_line("Some of the branches are being damaged.");
                show_line("You move onto the Puffer Spores.");
                scores.weave_score = 0;
                return;
            case State::still_not_staying:
                beep(1000, 3000);
                show_line("The Weaving still is not staying properly.");
                show_line("You move onto the Puffer Spores.");
                scores.weave_score = 1;
                return;
            case State::not_going_well:
                beep(1000, 1000);
                show_line("The Weave is not going well...");
                show_line("You move onto the Puffer Spores.");
                scores.weave_score = 1;
                return;
        }
    }
}

// The verdict is given whether or not the spores came. Without them nets_score stays 0, so with no
// study bonus the best total is 5 + 5 + 1 = 11, still not_bad.
void finish_ritual(const GameState& game, RitualScores& scores) {
    show_line("");
    show_line("As with the ritual, you must play a pipe to draw the spores.");
    if (call_the_spores(scores))
        throw_nets(scores);
    elder_verdict(game, scores);
}

// Each wrong note uses up one try; a right one ends the loop at once. The result decides whether
// the nets are thrown, while the points go into scores.
bool call_the_spores(RitualScores& scores) {
    enum class State { note, spores_came, spores_stayed_away };
    State state = State::note;
    // Which of the three tries the next note is, from 0.
    int attempt = 0;
    for (;;) {
        switch (state) {
            case State::note: {
                const auto note = ask_choice(note_prompts[attempt], lowest_note, highest_note);
                // Note 1 is row 0, so note 8 reads row 7. This relies on ask_choice returning a
                // note within the two bounds passed to it.
                const auto& played = pipe_notes[note - lowest_note];
                beep(static_cast<std::int16_t>(hertz_per_note * note), note_length_ms);
                // Overwrites the score of the try before instead of adding to it: 7 and then 8
                // leaves 7 points, not 3 + 7. After three wrong notes the last one still counts, 1
                // point for a 7 or a 10.
                scores.pipe_score = played.scores[attempt];
                if (played.band == PipeBand::right) {
                    state = State::spores_came;
                    break;
                }
                // Shown before the counter moves on, so the words match the try just played and
                // the index stays within 0 to 2.
                show_line(wrong_note_message(played.band, attempt));
                ++attempt;
                // Checked before the next pass, since note_prompts has no entry for a fourth try.
                if (attempt == pipe_attempts)
                    state = State::spores_stayed_away;
                break;
            }
            case State::spores_came:
                show_line("What a beautiful sound!");
                show_line("The Puffer Spores are coming!");
                return true;
            case State::spores_stayed_away:
                return false;
        }
    }
}

// One throw counts; there is no second try once a number from 1 to 5 is given.
void throw_nets(RitualScores& scores) {
    enum class State { get_ready, timing, thrown };
    State state = State::get_ready;
    // Set in timing and read in thrown, one pass later, so it has to live outside the switch.
    std::int16_t moment = 0;
    for (;;) {
        switch (state) {
            case State::get_ready:
                show_line("You must now catch the spores. Get ready!");
                state = State::timing;
                break;
            case State::timing:
                // Only the number counts: nothing is timed, whatever the prompt says.
                moment = ask_number("Time yourself. Be patient! When do you throw the net? 1-5  ");
                // Guards the table lookup in thrown, which needs 1 to 5. Other numbers, and the 0
                // that Esc gives, go back to get_ready, so its line is shown again before the
                // prompt.
                state = in_range(moment, 1, 5) ? State::thrown : State::get_ready;
                break;
            case State::thrown: {
                const auto& caught = net_throws[moment - 1];
                show_line(caught.line);
                scores.nets_score = caught.score;
                return;
            }
        }
    }
}

// Meaningful only after the tasks have run, since unset fields count as 0. The study bonus is
// added on equal terms with the ritual's points, so it can lift a player into a higher grade.
std::int16_t ritual_total(const GameState& game, const RitualScores& scores) {
    // The 16-bit fields are added as int, so the cast brings the sum back to the return type
    // explicitly.
    return static_cast<std::int16_t>(scores.trim_score + scores.weave_score + scores.pipe_score +
                                     scores.nets_score + game.weave_study_bonus);
}

// Only speaks: the grade is worked out here, used to choose the lines and then dropped. The two
// upper grades, from a total of 16, hear the poem; the others are just sent to the school.
void elder_verdict(const GameState& game, const RitualScores& scores) {
    show_line("An Elder approaches you.");
    show_line("");
    // The cases cover every Grade and each returns, so a new grade needs its own case here as well
    // as a bound in verdict_grade.
    switch (verdict_grade(ritual_total(game, scores))) {
        case Grade::not_proficient_in_traditions:
            show_with_name("'I am sorry, ", game.player_name,
                           " , but you are not proficient in our traditions!'");
            show_line("'Please go to our school and learn how it is done.'");
            return;
        case Grade::not_proficient:
            show_with_name("'I am sorry, ", game.player_name, " , but you are not proficient.'");
            show_line("'Please go to our school and learn how it is done.'");
            return;
        case Grade::not_bad:
            show_with_name("'Not bad, ", game.player_name, " , but you are need to perfect it.'");
            show_line("'Please go to our school and master the traditions.'");
            return;
        case Grade::good:
            show_with_name("'Good, ", game.player_name, " , not bad.'");
            show_line("'You should go to our school and learn to perfect it.'");
            show_line("'I will tell you, however, of a remembered poem.'");
            // The Elder lets the poem wait a moment before speaking it.
            pause(2000);
            show_line("'Creativity Weaves Infinite Possibilities.'");
            show_line("'Go on your way now.'");
            return;
        case Grade::excellent:
            show_with_name("'Excellent, ", game.player_name, "!'");
            show_line("'I will tell you an anceint poem now.'");
            pause(2000);
            show_line("'Creativity Weaves Infinite Possibilities.'");
            show_line("'Remember it. Go on your way now.'");
            return;
    }
}

} // namespace ostavel::game
