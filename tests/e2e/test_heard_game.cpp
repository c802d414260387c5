// The real game's sound as a player hears it: the game on a pseudo-terminal, played by keys,
// its speaker on the virtual sound card (SDL's own ALSA driver, a ring that drains in real time)
// and through a real sound server (PulseAudio's null sink, recorded from its monitor with parec).
// Each note is measured as heard: its pitch, its length, its gaps, its end.
//
// The game's path comes from the environment (OSTAVEL_BINARY), which CTest sets.

#include "devices/devices.h"
#include "devices/speaker/device_keeper.h"
#include "testing/game_binary.h"
#include "testing/heard_notes.h"
#include "testing/pty_process.h"
#include "testing/sound_server.h"
#include "testing/virtual_card.h"
#include "tests/devices/speaker/heard_expectations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostavel::testing::AskedBeep;
using Variables = std::vector<std::pair<std::string, std::string>>;

constexpr int rate = 48000;

using ostavel::testing::game_path;

// The game on a pseudo-terminal of its own, leading its session as a terminal window starts it.
class PtyGame : public ostavel::testing::PtyProcess {
public:
    explicit PtyGame(const Variables& variables)
        : PtyProcess({game_path()}, ostavel::testing::settings_of(variables)) {}
};

constexpr std::string_view title_prompt = "Select: 1.Start New Game/2.Credits/3.Close  ";
constexpr std::string_view trim_prompt = "How much will you trim them? 0-7  ";
constexpr std::string_view notes_prompt = "Notes 1-8 or stop (9)  ";

// Longer than the quiet after which the speaker draws its line afresh and closes its device
// (3 s): the note comes as the device closes, or on the device opened again for it.
constexpr auto long_quiet = 3500ms;

const AskedBeep error_beep{{440, 100ms}, {280, 150ms}};
const AskedBeep weaving_beep{{1000, 2000ms}};
// Ctrl-C at a prompt: 1000 Hz from the "<Ctrl-C>" to the end of "Press any key..."'s beep, one
// sound on the game's own time. Its second part is made after two lines written to the screen: a
// busy machine may bring it to the speaker a few milliseconds late, and the sound then lasts that
// much longer.
const AskedBeep ctrl_c_beep{{1000, 350ms, 5ms}};
constexpr std::int16_t festival_hertz[] = {264, 294, 328, 352, 392, 438, 494, 528};

// Ends a game waiting at a prompt the game's own way: Ctrl-C, then a key for "Press any key...".
void end_with_ctrl_c(PtyGame& game) {
    game.type("\x03");
    ASSERT_TRUE(game.wait_for("Press any key...")) << game.screen();
    game.keep_reading(600ms);
    game.type("k");
    const auto status = game.wait_for_end();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
}

void reach_the_trim(PtyGame& game) {
    ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
    game.type("1\rTam\r2\r1\r");
    ASSERT_TRUE(game.wait_for(trim_prompt)) << game.screen();
}

// The plays every test hears, the keys of a player and what the player should hear.
struct Play {
    const char* name;
    void (*keys)(PtyGame&);
    std::vector<AskedBeep> heard;
};

void error_beep_after_a_quiet(PtyGame& game) {
    ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
    game.keep_reading(long_quiet);
    game.type("x\r");
    ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
    game.keep_reading(long_quiet);
    game.type("+\r");
    ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
    game.keep_reading(400ms);
    end_with_ctrl_c(game);
}

// A proper trim: beep 2000, silent pause 2000, two lines, beep 2000.
void weaving_beeps_after_a_quiet(PtyGame& game) {
    reach_the_trim(game);
    game.keep_reading(long_quiet);
    game.type("4\r");
    ASSERT_TRUE(game.wait_for("How fast do you Weave? 1-10  ", 15s)) << game.screen();
    game.keep_reading(400ms);
    end_with_ctrl_c(game);
}

// The pipe's eight notes, the first after a long quiet, each of the others typed a little more
// than a second after the prompt came back.
void festival_scale(PtyGame& game) {
    ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
    game.type("1\rTam\r3\r1\r2\r3\rAnn\r2\r3\r");
    ASSERT_TRUE(game.wait_for(notes_prompt, 15s)) << game.screen();
    game.keep_reading(long_quiet);
    for (int note = 1; note <= 8; ++note) {
        game.type(std::to_string(note) + "\r");
        ASSERT_TRUE(game.wait_for(notes_prompt)) << game.screen();
        game.keep_reading(note < 8 ? 1100ms : 400ms);
    }
    end_with_ctrl_c(game);
}

std::vector<AskedBeep> festival_heard() {
    std::vector<AskedBeep> heard;
    for (const auto hertz : festival_hertz)
        heard.push_back({{hertz, 500ms}});
    heard.push_back(ctrl_c_beep);
    return heard;
}

const std::vector<Play> plays{
    {"ErrorBeep", error_beep_after_a_quiet, {error_beep, error_beep, ctrl_c_beep}},
    {"WeavingBeeps", weaving_beeps_after_a_quiet, {weaving_beep, weaving_beep, ctrl_c_beep}},
    {"FestivalScale", festival_scale, festival_heard()},
};

// Between the Weaving's two beeps, the silent pause of 2000 ms, as heard.
void expect_weaving_gap(ostavel::testing::Samples heard) {
    const auto found = ostavel::testing::beeps(heard);
    ASSERT_GE(found.size(), 2u);
    const int ramp = 24;
    const double gap =
        static_cast<double>(found[1].first) - 1.0 - (static_cast<double>(found[0].end) - ramp);
    EXPECT_NEAR(1000.0 * gap / rate, 2000.0, 1.0);
}

// How the game ends in the middle of the Weaving's first 2000 ms beep.
struct SuddenEnd {
    const char* name;
    int signal; // 0: Ctrl-C typed at the keyboard
};

const SuddenEnd sudden_ends[] = {
    {"CtrlC", 0}, {"Sigint", SIGINT}, {"Sigterm", SIGTERM}, {"Sighup", SIGHUP}};

void end_during_the_note(PtyGame& game, const SuddenEnd& end) {
    reach_the_trim(game);
    game.keep_reading(400ms);
    game.type("4\r");
    game.keep_reading(700ms);
    if (end.signal == 0)
        game.type("\x03");
    else
        game.signal(end.signal);
    const auto status = game.wait_for_end();
    ASSERT_TRUE(status);
    const int expected = end.signal == 0 ? SIGINT : end.signal;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == expected) << *status;
}

// ---- On the virtual card ----

// The game played by `keys` on a card of its own, and what the card played. A card that ran dry
// played a dropout: the player heard it, but the game's process was not run in time to feed the
// card, which tells nothing of the speaker, and the play is played again, a few times at most.
// A speaker that makes the card run dry on its own still does so every time.
template <typename Keys>
ostavel::testing::HeardSound heard_on_card(const std::string& name,
                                           ostavel::testing::VirtualCard::Settings settings,
                                           Keys keys) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const ostavel::testing::VirtualCard card(name, settings);
        {
            PtyGame game(card.environment());
            keys(game);
        }
        auto heard = card.heard();
        if (heard.times_ran_dry == 0 || attempt == attempts || ::testing::Test::HasFatalFailure())
            return heard;
        std::cout << "The card ran dry in play " << attempt << " (a busy machine); playing it again"
                  << std::endl;
    }
}

struct CardPlay {
    int ring;
    const Play* play;
};

void PrintTo(const CardPlay& play, std::ostream* out) {
    *out << play.play->name << " on a ring of " << play.ring;
}

void PrintTo(const SuddenEnd& end, std::ostream* out) {
    *out << end.name;
}

std::string name_of(const ::testing::TestParamInfo<CardPlay>& info) {
    return std::string(info.param.play->name) + "OnARingOf" + std::to_string(info.param.ring);
}

class HeardOnACard : public ::testing::TestWithParam<CardPlay> {
protected:
    void SetUp() override {
        if (game_path().empty())
            GTEST_SKIP() << "OSTAVEL_BINARY is not set";
    }
};

TEST_P(HeardOnACard, EveryNoteIsHeardWhole) {
    const auto [ring, play] = GetParam();
    ostavel::testing::HeardSound heard;
    ASSERT_NO_FATAL_FAILURE(
        heard =
            heard_on_card(std::string("game-") + play->name + std::to_string(ring),
                          {ring, 0ms, 0ms}, [play = play](PtyGame& game) { play->keys(game); }));
    // Told first: a dropout stretches the note it falls in, which is no fault of the note's.
    EXPECT_EQ(heard.times_ran_dry, 0) << "the card ran dry in every play: the game's process was "
                                         "not run in time to feed it";
    ASSERT_NO_FATAL_FAILURE(ostavel::testing::expect_heard_whole(heard.samples, play->heard, rate));
    if (std::string_view{play->name} == "WeavingBeeps")
        expect_weaving_gap(heard.samples);
    // The normal end after Ctrl-C's beep lets the beep be heard out.
    ostavel::testing::expect_faded_end(heard.samples, rate);
}

std::vector<CardPlay> every_card_play() {
    std::vector<CardPlay> all;
    for (const int ring : {2, 4, 8})
        for (const auto& play : plays)
            all.push_back({ring, &play});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Game, HeardOnACard, ::testing::ValuesIn(every_card_play()), name_of);

// The device is kept through every silence the game makes between its notes, the longest of
// them the Weaving's 2000 ms between a trim's two beeps, and closed a few seconds after the
// last note, so that a prompt read at leisure costs nothing; the next note opens it again.
TEST(QuietOnACard, TheDeviceStaysOpenThroughTheWeavingAndClosesSoonAfterItsLastNote) {
    if (game_path().empty())
        GTEST_SKIP() << "OSTAVEL_BINARY is not set";
    const ostavel::testing::VirtualCard card("quiet-spell", {2, 0ms, 0ms});
    {
        PtyGame game(card.environment());
        ASSERT_NO_FATAL_FAILURE(reach_the_trim(game));
        game.keep_reading(400ms);
        game.type("4\r");
        ASSERT_TRUE(game.wait_for("How fast do you Weave? 1-10  ", 15s)) << game.screen();
        game.keep_reading(6s);
        ASSERT_NO_FATAL_FAILURE(end_with_ctrl_c(game));
    }
    const auto heard = card.heard();
    ASSERT_NO_FATAL_FAILURE(ostavel::testing::expect_heard_whole(
        heard.samples, {weaving_beep, weaving_beep, ctrl_c_beep}, rate));
    const auto found = ostavel::testing::beeps(heard.samples);
    const std::int64_t first_begins = heard.time_of(static_cast<double>(found[0].first));
    const std::int64_t second_ends = heard.time_of(static_cast<double>(found[1].end));
    const auto holding = std::find_if(heard.openings.begin(), heard.openings.end(), [&](auto& o) {
        return o.opened_at <= first_begins && (!o.closed_at || *o.closed_at > first_begins);
    });
    ASSERT_NE(holding, heard.openings.end());
    ASSERT_TRUE(holding->closed_at) << "the device never closed";
    EXPECT_GT(*holding->closed_at, second_ends) << "the device closed between the two beeps";
    const std::chrono::nanoseconds open_after{*holding->closed_at - second_ends};
    EXPECT_LE(open_after, 5s) << "the device stayed open "
                              << std::chrono::duration<double>(open_after).count()
                              << " s after the last note";
    // Ctrl-C's beep, on the device opened again for it.
    EXPECT_GT(heard.time_of(static_cast<double>(found[2].first)), *holding->closed_at);
}

class SlowCard : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (game_path().empty())
            GTEST_SKIP() << "OSTAVEL_BINARY is not set";
    }
};

// A wrong answer typed at once, while the card is still opening at the game's start: the error
// beep waits for the card and is heard whole, late by no more than the card took to open and the
// speaker's own latency after it.
TEST_P(SlowCard, ASoundMadeBeforeTheFirstOpeningIsHeardWhole) {
    const std::chrono::milliseconds open{GetParam()};
    std::int64_t typed = 0;
    ostavel::testing::HeardSound heard;
    ASSERT_NO_FATAL_FAILURE(
        heard = heard_on_card("first-open-" + std::to_string(open.count()), {2, open, 0ms},
                              [&](PtyGame& game) {
                                  ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
                                  typed = Clock::now().time_since_epoch().count();
                                  game.type("x\r");
                                  ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
                                  game.keep_reading(open + 500ms);
                                  end_with_ctrl_c(game);
                              }));
    EXPECT_EQ(heard.times_ran_dry, 0); // a dropout, told first
    ASSERT_NO_FATAL_FAILURE(
        ostavel::testing::expect_heard_whole(heard.samples, {error_beep, ctrl_c_beep}, rate));
    const auto found = ostavel::testing::beeps(heard.samples);
    // Heard within the speaker's own latency of the card's playing, as the card's own record
    // tells it: a busy machine makes the card, and SDL, slower to open, which is no lateness of
    // the speaker's. That latency is two buffers of 20 ms for the card to show its pace and
    // confirm it, and on a ring of two the ring, a buffer and 8 ms: 108 ms, with a little for a
    // busy machine reading the key.
    const auto first = static_cast<double>(found[0].first);
    const std::int64_t heard_at = heard.time_of(first);
    const std::int64_t waited = std::max<std::int64_t>(0, heard.run_start_of(first) - typed);
    EXPECT_LE(heard_at - typed, waited + std::chrono::nanoseconds{130ms}.count());
    // And the card played about when it was made to, SDL's loading and opening included.
    EXPECT_LE(waited, std::chrono::nanoseconds{open + 250ms}.count());
}

INSTANTIATE_TEST_SUITE_P(Game, SlowCard, ::testing::Values(300, 1000),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

class EndedOnACard : public ::testing::TestWithParam<SuddenEnd> {
protected:
    void SetUp() override {
        if (game_path().empty())
            GTEST_SKIP() << "OSTAVEL_BINARY is not set";
    }
};

TEST_P(EndedOnACard, TheNoteFadesOutBeforeTheProgramEnds) {
    ostavel::testing::HeardSound heard;
    ASSERT_NO_FATAL_FAILURE(
        heard = heard_on_card(std::string("end-") + GetParam().name, {4, 0ms, 0ms},
                              [](PtyGame& game) { end_during_the_note(game, GetParam()); }));
    EXPECT_EQ(heard.times_ran_dry, 0); // a dropout, told first
    ASSERT_NO_FATAL_FAILURE(ostavel::testing::expect_faded_end(heard.samples, rate));
    // The note sounded until the end came, some 700 ms in.
    const auto found = ostavel::testing::beeps(heard.samples);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(static_cast<double>(found[0].length()) / rate, 0.7, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Game, EndedOnACard, ::testing::ValuesIn(sudden_ends),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every way out, on cards slow to open ----

// How a game ends right after the error beep at the title: by Close (and a key), by a Ctrl-C
// typed during the beep, by SIGTERM during it.
struct WayOut {
    const char* name;
    int signal; // 0: Ctrl-C typed; -1: Close
};

constexpr int by_close = -1;
const WayOut ways_out[] = {{"Close", by_close}, {"CtrlC", 0}, {"Sigterm", SIGTERM}};

struct EndOnACard {
    WayOut way;
    std::chrono::milliseconds open;
};

void PrintTo(const EndOnACard& end, std::ostream* out) {
    *out << end.way.name << " on a card opening in " << end.open.count() << " ms";
}

// After the last sound has been heard, the program is gone within this: its fade, the device's
// closing and the process's own end. About 0.15 s on a machine that keeps up (bench_heard's
// heard_end_*); up to 0.9 s when the virtual card's own thread, in the game's process, was
// starved on a machine loaded past its cores. A speaker that never found its sound heard out
// would wait out its whole bound, 3.2 s.
constexpr auto end_margin = 1500ms;

class EndsOnACard : public ::testing::TestWithParam<EndOnACard> {
protected:
    void SetUp() override {
        if (game_path().empty())
            GTEST_SKIP() << "OSTAVEL_BINARY is not set";
    }
};

// One game ended `way` right after the error beep: when the end came, and when the game was gone.
struct Ended {
    Clock::time_point ended;
    Clock::time_point gone;
};

void end_after_the_error_beep(const ostavel::testing::VirtualCard& card, const WayOut& way,
                              std::chrono::milliseconds open, Ended& times) {
    PtyGame game(card.environment());
    ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
    game.type("x\r");
    if (way.signal == by_close) {
        ASSERT_TRUE(game.wait_for(title_prompt)) << game.screen();
        game.type("3\r");
        ASSERT_TRUE(game.wait_for("Linking out...")) << game.screen();
        times.ended = Clock::now();
        game.type("k");
    } else {
        // Into the beep's 440 Hz part, 100 ms long.
        std::this_thread::sleep_for(60ms);
        times.ended = Clock::now();
        if (way.signal == 0)
            game.type("\x03");
        else
            game.signal(way.signal);
    }
    const auto status = game.wait_for_end(open + 5s);
    times.gone = Clock::now();
    ASSERT_TRUE(status) << "still running";
    if (way.signal == by_close) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    } else {
        const int expected = way.signal == 0 ? SIGINT : way.signal;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == expected) << *status;
    }
}

// What the ends' table expects of one play: the beep heard, whole or faded where the end came,
// and the game gone within the bounds.
void expect_end_heard(const ostavel::testing::HeardSound& heard, const WayOut& way,
                      std::chrono::milliseconds open, const Ended& times) {
    if (way.signal == by_close) {
        ASSERT_NO_FATAL_FAILURE(
            ostavel::testing::expect_heard_whole(heard.samples, {error_beep}, rate));
    }
    ASSERT_NO_FATAL_FAILURE(ostavel::testing::expect_faded_end(heard.samples, rate));
    const auto found = ostavel::testing::beeps(heard.samples);
    ASSERT_EQ(found.size(), 1u);
    if (way.signal != by_close) {
        // Cut where the end came, some 60 ms into the beep (the end is seen within a few).
        const double length_ms = 1000.0 * static_cast<double>(found[0].length()) / rate;
        EXPECT_GE(length_ms, 40.0);
        EXPECT_LE(length_ms, 120.0);
    }
    const std::int64_t last_heard = heard.time_of(static_cast<double>(found[0].end));
    const std::int64_t gone_at = times.gone.time_since_epoch().count();
    EXPECT_LE(gone_at - last_heard, std::chrono::nanoseconds(end_margin).count())
        << "gone " << (gone_at - last_heard) / 1e6 << " ms after the last sound";
    // However busy the machine, the end's waits are bounded: for the sound (what waited for the
    // opening among it) and for the device to close.
    EXPECT_LE(times.gone - times.ended, open + ostavel::devices::longest_hearing_out +
                                            ostavel::devices::longest_closing + 250ms)
        << "gone " << (times.gone - times.ended).count() / 1e6 << " ms after the end";
}

// The beep is typed at once, while a slow card may still be opening, and the end comes while it
// waits for the card or sounds: the beep is heard, whole at a normal end and faded where it was at
// a sudden one, and the program is gone soon after, late by no more than the card's opening. A
// play in which the card itself ran dry (its thread, in the game's process, starved on a machine
// loaded past its cores) heard a gap the game never made: it is played again, twice at most.
TEST_P(EndsOnACard, TheLastNoteIsHeardAndTheProgramIsGoneWithinTheBound) {
    const auto [way, open] = GetParam();
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const ostavel::testing::VirtualCard card(
            std::string("way-out-") + way.name + std::to_string(open.count()), {2, open, 0ms});
        Ended times;
        ASSERT_NO_FATAL_FAILURE(end_after_the_error_beep(card, way, open, times));
        const auto heard = card.heard();
        if (heard.times_ran_dry > 0 && attempt < attempts) {
            std::cout << "the card ran dry in play " << attempt << " (a busy machine); playing it "
                      << "again" << std::endl;
            continue;
        }
        ASSERT_EQ(heard.times_ran_dry, 0) << "the card ran dry in every play";
        ASSERT_NO_FATAL_FAILURE(expect_end_heard(heard, way, open, times));
        return;
    }
}

std::vector<EndOnACard> every_end_on_a_card() {
    std::vector<EndOnACard> all;
    for (const auto open : {0ms, 300ms, 1000ms})
        for (const auto& way : ways_out)
            all.push_back({way, open});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Game, EndsOnACard, ::testing::ValuesIn(every_end_on_a_card()),
                         [](const auto& info) {
                             return std::string(info.param.way.name) + "OnACardOpeningIn" +
                                    std::to_string(info.param.open.count()) + "ms";
                         });

// ---- Through a real sound server ----

using ostavel::testing::SoundServer;

struct ServerPlay {
    SoundServer::Kind server;
    const Play* play; // nothing: Ctrl-C during the Weaving's note
};

void PrintTo(const ServerPlay& play, std::ostream* out) {
    *out << (play.server == SoundServer::Kind::pulseaudio ? "PulseAudio" : "PipeWire") << ": "
         << (play.play != nullptr ? play.play->name : "CtrlC during a note");
}

class HeardThroughAServer : public ::testing::TestWithParam<ServerPlay> {
protected:
    void SetUp() override {
        if (game_path().empty())
            GTEST_SKIP() << "OSTAVEL_BINARY is not set";
    }
};

// Where a server ran out of the game's stream and played silence in its place: a silence
// between two sounds too short to be any the game makes (the plays heard here keep at least a
// second between their beeps, and a beep's parts follow each other without a gap), in ms from
// the start of `heard`. A machine too busy to keep the server's 20 ms fed does that, whatever the
// game plays; the virtual card's tests catch a speaker that leaves a gap of its own.
std::optional<double> server_dropout(ostavel::testing::Samples heard) {
    constexpr std::size_t shortest = 24;  // longer than any run of zeros within a note
    constexpr std::size_t longest = 4800; // 100 ms
    std::size_t zeros = 0;
    bool sounded = false;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (heard[i] == 0) {
            ++zeros;
            continue;
        }
        if (sounded && zeros >= shortest && zeros <= longest)
            return 1000.0 * static_cast<double>(i - zeros) / rate;
        sounded = true;
        zeros = 0;
    }
    return std::nullopt;
}

// The game's stream goes to the server's null sink, whose monitor is recorded: what the server
// mixed is what a desktop's speakers would have played. A play the server could not keep fed
// (the machine busy with other work) is played again, a few times at most.
TEST_P(HeardThroughAServer, EveryNoteIsHeardWholeAndTheLastFades) {
    const auto [kind, play] = GetParam();
    const std::string name = play != nullptr ? play->name : "end";
    const SoundServer server(kind, name);
    if (!server.running())
        GTEST_SKIP() << server.name() << " cannot be started here: " << server.failure();
    constexpr int attempts = 3;
    std::vector<std::int16_t> heard;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        ostavel::testing::MonitorRecording monitor(server);
        ASSERT_TRUE(monitor.started()) << "the sink's monitor gives nothing";
        {
            PtyGame game(server.environment());
            if (play != nullptr)
                ASSERT_NO_FATAL_FAILURE(play->keys(game));
            else
                ASSERT_NO_FATAL_FAILURE(end_during_the_note(game, sudden_ends[0]));
        }
        heard = monitor.stop();
        const auto dropout = server_dropout(heard);
        if (!dropout)
            break;
        std::cout << server.name() << " ran dry of the game's stream " << *dropout
                  << " ms into play " << attempt << " (a busy machine)"
                  << (attempt < attempts ? "; playing it again" : "") << std::endl;
        ASSERT_LT(attempt, attempts) << server.name() << " ran dry in every play";
    }
    if (play != nullptr) {
        ASSERT_NO_FATAL_FAILURE(ostavel::testing::expect_heard_whole(heard, play->heard, rate));
        if (name == "WeavingBeeps")
            expect_weaving_gap(heard);
    }
    ostavel::testing::expect_faded_end(heard, rate);
    // At the speaker's level, -15 dBFS.
    EXPECT_NEAR(ostavel::testing::dbfs(ostavel::testing::peak_of(heard)), -15.0, 0.5);
}

std::vector<ServerPlay> every_server_play() {
    std::vector<ServerPlay> all;
    for (const auto kind : {SoundServer::Kind::pulseaudio, SoundServer::Kind::pipewire}) {
        for (const auto& play : plays)
            all.push_back({kind, &play});
        all.push_back({kind, nullptr});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Game, HeardThroughAServer, ::testing::ValuesIn(every_server_play()), [](const auto& info) {
        return std::string(info.param.server == SoundServer::Kind::pulseaudio ? "PulseAudio"
                                                                              : "PipeWire") +
               (info.param.play != nullptr ? info.param.play->name : "CtrlCDuringANote");
    });

} // namespace
