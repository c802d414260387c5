#include "devices/speaker/sdl_speaker.h"

#include "devices/speaker/speaker.h"
#include "devices/speaker/square_wave.h"
#include "testing/disk_audio.h"
#include "testing/signal_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
    EXPECT_NEAR(measured_hertz(note, 48000), timer_pitch(440), timer_pitch(440) * 1e-4);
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
    EXPECT_NEAR(measured_hertz(all.subspan(extent->first + 50, 11900), 48000), timer_pitch(523),
                0.5);
    EXPECT_NEAR(measured_hertz(all.subspan(extent->first + 12050, 11900), 48000), timer_pitch(784),
                0.5);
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
    const auto own = std::to_string(gettid());
    int others = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == own)
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("SigBlk:")) {
        }
        const auto blocked = std::stoull(line.substr(7), nullptr, 16);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH})
            EXPECT_TRUE(blocked & (1ull << (signal - 1))) << task.path() << " signal " << signal;
        ++others;
    }
    EXPECT_GE(others, 1); // the thread that keeps the device, at least
    speaker.close();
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
    // A thread just joined may still be listed for a moment while the kernel finishes its exit;
    // kept, SDL's hotplug thread would stay for the whole game.
    EXPECT_TRUE(eventually(1s, [] { return sdl_threads().empty(); }));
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
    EXPECT_TRUE(eventually(1s, [] { return sdl_threads().empty(); }));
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

} // namespace
} // namespace ostavel::devices
