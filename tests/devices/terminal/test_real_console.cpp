// The real devices as the game's main procedure holds them, let go the two ways it lets them go:
// by its end, and by the console's destructor. Each run is a process of its own (the devices take
// the standard descriptors), with SDL's dummy driver for a sound device.
#include "devices/terminal/real_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;

// Standard input and output on /dev/null, as a script with no input gives them, and a sound
// device that plays.
void take_quiet_descriptors() {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// A note, as the game plays one, just ended when the devices are let go.
void play_a_note(RealConsole& console) {
    const Devices devices = console.devices();
    devices.speaker.sound(440);
    devices.clock.wait(60ms);
    devices.speaker.silence();
}

// The speaker stamps its changes with the clock, to its last: it is let go before the clock. In
// the sanitized build the clock poisons itself as it goes, and a use after that is a failure.
TEST(RealConsoleDeathTest, LetsTheSpeakerGoBeforeTheClockItStampsWith) {
    EXPECT_EXIT(
        {
            take_quiet_descriptors();
            {
                RealConsole console;
                play_a_note(console);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RealConsoleDeathTest, EndsWithTheStatusOnceTheLastNoteIsHeard) {
    EXPECT_EXIT(
        {
            take_quiet_descriptors();
            RealConsole console;
            play_a_note(console);
            _exit(console.end(ProgramEnd::with_status(7)));
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace ostavel::devices
