#include "devices/speaker/sdl_speaker.h"

#include "devices/speaker/sdl_library.h"
#include "devices/speaker/speaker.h"
#include "devices/speaker/square_wave.h"
#include "testing/disk_audio.h"
#include "testing/signal_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;
using testing::DiskDriver;
using testing::DiskRecorder;
using testing::Environment;
using testing::largest_step;
using testing::measured_hertz;
using testing::Opening;
using testing::sdl_threads;
using testing::sounding_extent;

// Everything written to standard output and standard error, by any thread, while it lives.
class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = dup(STDOUT_FILENO);
        saved_err_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~CapturedOutput() {
        restore();
        std::fclose(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string text() {
        restore();
        std::string all;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            all.push_back(static_cast<char>(c));
        return all;
    }

private:
    void restore() {
        if (saved_out_ < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
        saved_out_ = saved_err_ = -1;
    }

    std::FILE* file_;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

// A steady clock moved by hand: the disk driver renders far faster than real time, so the
// test, not the wall clock, says how long a note lasts.
class HandClock {
public:
    SteadyClock clock() const {
        return
            [now = now_] { return SteadyTime{} + 1000s + std::chrono::nanoseconds{now->load()}; };
    }
    void set(std::chrono::nanoseconds at) { *now_ = at.count(); }

private:
    std::shared_ptr<std::atomic<std::int64_t>> now_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
};

template <typename Condition> bool eventually(std::chrono::milliseconds longest, Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + longest;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool sounds(const Opening& samples) {
    return sounding_extent(samples).has_value();
}

// One note alone in `samples`: exact silence before and after it, `length` samples from the
// first of its rise to the first of its fade (plus at most the fade), the pitch asked, and no step
// at its start or stop larger than the wave's own edges.
void expect_clean_note(testing::Samples samples, std::size_t length, double hertz) {
    const auto extent = sounding_extent(samples);
    ASSERT_TRUE(extent);
    ASSERT_GE(extent->first, 1u);
    ASSERT_LT(extent->end, samples.size());
    EXPECT_GE(extent->length(), length - 1);
    EXPECT_LE(extent->length(), length + 48);
    ASSERT_GT(extent->length(), 200u);
    const auto ramp = static_cast<std::size_t>(SquareWave(48000).ramp_samples());
    const auto steady = samples.subspan(extent->first + 50, extent->length() - 100);
    EXPECT_NEAR(measured_hertz(steady, 48000), hertz, 0.5);
    const int edge = largest_step(steady);
    EXPECT_LE(largest_step(samples.subspan(extent->first - 1, ramp + 2)), edge);
    EXPECT_LE(largest_step(samples.subspan(extent->end - ramp - 1, ramp + 2)), edge);
}

TEST(SdlSpeaker, PlaysTheNoteThroughTheAudioCallbackForTheLengthAsked) {
    DiskDriver disk("note");
    HandClock hand;
    std::string printed;
    {
        CapturedOutput output;
        SdlSpeaker speaker(hand.clock());
        ASSERT_TRUE(speaker.wait_until_open());
        speaker.sound(440);
        hand.set(300ms);
        speaker.silence();
        speaker.close();
        printed = output.text();
    }
    EXPECT_EQ(printed, ""); // the disk driver's own warnings stay in SDL's log

    const auto samples = disk.samples();
    const auto extent = sounding_extent(samples);
    ASSERT_TRUE(extent);
    // 300 ms at 48 kHz, plus at most the fade; exact silence before and after.
    EXPECT_GE(extent->length(), 14400u - 1);
    EXPECT_LE(extent->length(), 14400u + 48);
    EXPECT_GT(samples.size(), extent->end);
    const auto note = std::span{samples}.subspan(extent->first + 50, 14300);
    // The timer's 1193181 / 2711.
    EXPECT_NEAR(measured_hertz(note, 48000), 440.13, 0.01);
    EXPECT_NEAR(testing::dbfs(testing::peak_of(note)), -15.0, 3.0);
}

TEST(SdlSpeaker, AChangeOfPitchHasNoGapOnTheCard) {
    DiskDriver disk("change");
    HandClock hand;
    {
        SdlSpeaker speaker(hand.clock());
        ASSERT_TRUE(speaker.wait_until_open());
        speaker.sound(523);
        hand.set(250ms);
        speaker.sound(784);
        hand.set(500ms);
        speaker.silence();
        speaker.close();
    }
    const auto samples = disk.samples();
    const auto extent = sounding_extent(samples);
    ASSERT_TRUE(extent);
    EXPECT_NEAR(static_cast<double>(extent->length()), 24000.0, 48.0);
    const std::span all{samples};
    // The timer's 1193181 / 2281 and 1193181 / 1521.
    EXPECT_NEAR(measured_hertz(all.subspan(extent->first + 50, 11900), 48000), 523.10, 0.02);
    EXPECT_NEAR(measured_hertz(all.subspan(extent->first + 12050, 11900), 48000), 784.47, 0.02);
    // Every stretch of one low cycle (92 samples) reaches the full level: no gap anywhere.
    for (std::size_t at = extent->first + 100; at + 92 < extent->end - 100; at += 23)
        ASSERT_GE(testing::peak_of(all.subspan(at, 92)), square_wave_peak - 1) << at;
}

TEST(SdlSpeaker, ClosingLetsTheLastNoteBeHeardToItsEnd) {
    // A card that takes 2 ms of real time per buffer: the note's end, placed a little ahead in
    // the stream, is still to be rendered when the speaker is closed.
    DiskDriver disk("closing");
    const Environment paced{{"SDL_DISKAUDIODELAY", "2"}};
    HandClock hand;
    {
        SdlSpeaker speaker(hand.clock());
        ASSERT_TRUE(speaker.wait_until_open());
        speaker.sound(1000);
        hand.set(100ms);
        speaker.close();
    }
    const auto samples = disk.samples();
    const auto extent = sounding_extent(samples);
    ASSERT_TRUE(extent);
    EXPECT_GE(extent->length(), 4800u - 1);
    EXPECT_LE(extent->length(), 4800u + 48);
    EXPECT_GT(samples.size(), extent->end); // faded out to silence before the device closed
}

// SDL's dummy driver, which a player without a card may choose, plays whatever buffer the
// speaker asks for without writing past SDL's own (the sanitized build catches an overrun: a
// buffer of 480 samples once overran it by 64 bytes).
TEST(SdlSpeaker, PlaysOnSdlsDummyDriver) {
    const Environment environment{{"SDL_AUDIODRIVER", "dummy"}};
    for (int opening = 0; opening < 3; ++opening) {
        SdlSpeaker speaker;
        ASSERT_TRUE(speaker.wait_until_open());
        speaker.sound(440);
        std::this_thread::sleep_for(60ms);
        speaker.silence();
        speaker.close();
    }
}

// Counts where the signals sent to the whole process land: on the thread that checks them, or on
// any other. A handler reaches nothing but what is global.
std::atomic<int> landed_here{0};
std::atomic<int> landed_elsewhere{0};
thread_local bool checking_thread = false;
static_assert(std::atomic<int>::is_always_lock_free);

void count_landing(int) {
    (checking_thread ? landed_here : landed_elsewhere).fetch_add(1);
}

// The signals the game handles, sent to the whole process while this thread blocks them too:
// how many landed on another thread before this one let them in, and how many waited for it.
// A thread that does not block a signal takes it as soon as it runs; asked for by no thread, it
// stays pending. This holds on every POSIX system, where /proc's masks are Linux's alone.
std::pair<int, int> signals_taken_elsewhere_and_waiting(std::span<const int> signals) {
    checking_thread = true;
    landed_here = 0;
    landed_elsewhere = 0;
    sigset_t set;
    sigemptyset(&set);
    std::vector<struct sigaction> saved(signals.size());
    for (std::size_t i = 0; i < signals.size(); ++i) {
        struct sigaction counting {};
        counting.sa_handler = count_landing;
        sigemptyset(&counting.sa_mask);
        sigaction(signals[i], &counting, &saved[i]);
        sigaddset(&set, signals[i]);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    for (const int signal : signals)
        kill(getpid(), signal);
    const auto all = static_cast<int>(signals.size());
    eventually(200ms, [all] { return landed_elsewhere == all; });
    sigset_t pending;
    sigpending(&pending);
    int waiting = 0;
    for (const int signal : signals)
        waiting += sigismember(&pending, signal) == 1 ? 1 : 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (std::size_t i = 0; i < signals.size(); ++i)
        sigaction(signals[i], &saved[i], nullptr);
    checking_thread = false;
    return {landed_elsewhere, waiting};
}

// The signals the game handles, in two rounds: a stop signal sent throws away a SIGCONT waiting,
// and a SIGCONT a waiting stop signal.
constexpr std::array first_round{SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};
constexpr std::array second_round{SIGCONT};

TEST(SdlSpeaker, LeavesTheSignalsToTheGame) {
    DiskDriver disk("signals");
    SdlSpeaker speaker;
    ASSERT_TRUE(speaker.wait_until_open());

    // SDL installs its own SIGINT and SIGTERM handlers unless told not to.
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
    // Every thread but the game's own blocks the signals the game handles, so that they
    // interrupt the game's waits instead of landing on an audio thread.
    for (const std::span<const int> round : {std::span<const int>(first_round), {second_round}}) {
        const auto [elsewhere, waiting] = signals_taken_elsewhere_and_waiting(round);
        EXPECT_EQ(elsewhere, 0) << "signal " << round[0] << "...";
        EXPECT_EQ(waiting, static_cast<int>(round.size())) << "signal " << round[0] << "...";
        EXPECT_EQ(landed_here, static_cast<int>(round.size())) << "signal " << round[0] << "...";
    }
    if (const auto threads = testing::thread_names()) {
        EXPECT_GE(threads->size(), 2u); // the thread that keeps the device, at least
    }
    speaker.close();
}

// The check above finds a thread that takes the game's signals.
TEST(SdlSpeaker, TheCheckOfSignalsFindsAThreadThatTakesThem) {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread open_to_signals([&] {
        started = true;
        while (!done)
            std::this_thread::sleep_for(1ms);
    });
    while (!started)
        std::this_thread::yield();
    const auto [elsewhere, waiting] = signals_taken_elsewhere_and_waiting(first_round);
    done = true;
    open_to_signals.join();
    EXPECT_EQ(elsewhere, static_cast<int>(first_round.size()));
    EXPECT_EQ(waiting, 0);
}

TEST(SdlSpeaker, WithoutASoundDeviceIsSilentAndSaysNothing) {
    // "nonexistent" is no driver at all; on a machine without a sound card "alsa" finds no
    // card, and libasound would print its complaints unless its handler is replaced.
    for (const char* driver : {"nonexistent", "alsa", "dsp"}) {
        const Environment environment{{"SDL_AUDIODRIVER", driver}};
        CapturedOutput output;
        SdlSpeaker speaker;
        const bool plays = speaker.wait_until_open();
        speaker.sound(1000);
        speaker.silence();
        speaker.close();
        EXPECT_EQ(output.text(), "") << driver;
        if (std::string_view{driver} == "nonexistent") {
            EXPECT_FALSE(plays);
        }
    }
}

// SDL's ALSA driver starts a thread that looks for new cards ten times a second; a speaker whose
// card did not open must not keep it (or any other SDL thread) waking up for the whole game.
TEST(SdlSpeaker, LetsTheSoundSystemGoWhenNoDeviceOpens) {
    const Environment environment{{"SDL_AUDIODRIVER", "alsa"}};
    CapturedOutput output;
    SdlSpeaker speaker;
    if (speaker.wait_until_open()) {
        speaker.close();
        GTEST_SKIP() << "this machine has a sound card";
    }
    if (!sdl_threads()) {
        speaker.close();
        GTEST_SKIP() << testing::threads_not_listed();
    }
    // A thread just joined may still be listed for a moment while the kernel finishes its exit;
    // kept, SDL's hotplug thread would stay for the whole game.
    EXPECT_TRUE(eventually(1s, [] { return sdl_threads()->empty(); }));
    speaker.close();
}

// An open device wakes for every buffer even while silent: once the speaker has been quiet for
// its spell the device is closed, and the next note opens it again and is heard whole.
TEST(SdlSpeaker, ClosesTheDeviceWhileQuietAndOpensItAgainForTheNextNote) {
    DiskRecorder disk("rest", "1");
    HandClock hand;
    SdlSpeaker speaker(hand.clock(), 40ms);
    ASSERT_TRUE(speaker.wait_until_open());
    speaker.sound(440);
    hand.set(300ms);
    speaker.silence();

    // The device that played the note closes by itself, and SDL's threads end with it.
    ASSERT_TRUE(disk.wait_for_closed(2s, [](const std::vector<Opening>& closed) {
        return std::any_of(closed.begin(), closed.end(), sounds);
    }));
    if (sdl_threads()) {
        EXPECT_TRUE(eventually(1s, [] { return sdl_threads()->empty(); }));
    } else {
        std::cout << "SDL's threads not counted: " << testing::threads_not_listed() << "\n";
    }
    // Silences change nothing for a silent speaker and leave the device closed.
    const auto openings = disk.openings().size();
    speaker.silence();
    speaker.silence();
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(disk.openings().size(), openings);

    // A beep whose end is made before the device plays again: it waits for the device.
    hand.set(5s);
    speaker.sound(784);
    hand.set(5150ms);
    speaker.silence();
    speaker.close();

    std::vector<Opening> heard;
    for (auto& opening : disk.openings_read_out(1s)) {
        if (sounds(opening))
            heard.push_back(std::move(opening));
    }
    ASSERT_EQ(heard.size(), 2u);
    expect_clean_note(heard[0], 14400, timer_pitch(440));
    expect_clean_note(heard[1], 7200, timer_pitch(784));
}

TEST(SdlSpeaker, OpenSpeakerGivesAWorkingSpeakerEvenWithoutADevice) {
    const Environment environment{{"SDL_AUDIODRIVER", "nonexistent"}};
    const auto speaker = open_speaker();
    ASSERT_NE(speaker, nullptr);
    // Many more changes than are ever kept waiting for a device that never opens.
    for (int i = 0; i < 1000; ++i) {
        speaker->sound(440);
        speaker->silence();
    }
}

// The speaker finds SDL2 on this system under one of the names the systems give it, passing
// over the names this one does not have.
TEST(SdlLibrary, IsFoundUnderTheNamesOfThisSystem) {
    void* found = open_first_library(sdl_library_names());
    ASSERT_NE(found, nullptr) << "SDL2 is installed here under none of the names looked for";
    EXPECT_NE(dlsym(found, "SDL_OpenAudioDevice"), nullptr);

    std::vector<const char*> others_first{"libostavel-no-such-library.so.0",
                                          "/nonexistent/libSDL2-2.0.0.dylib"};
    const auto names = sdl_library_names();
    others_first.insert(others_first.end(), names.begin(), names.end());
    EXPECT_EQ(open_first_library(others_first), found);
    EXPECT_EQ(open_first_library(std::span(others_first).first(2)), nullptr);
}

// macOS's loader looks for a bare name in the working directory too, where anyone may have left
// a library of that name: a macOS library is named by its full path.
TEST(SdlLibrary, NamesMacOSLibrariesByTheirFullPaths) {
    for (const std::string_view name : sdl_library_names()) {
        if (name.ends_with(".dylib")) {
            EXPECT_TRUE(name.starts_with('/')) << name;
        }
    }
}

} // namespace
} // namespace ostavel::devices
