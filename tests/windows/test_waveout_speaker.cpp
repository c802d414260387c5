// The waveOut speaker against the system's own device (under Wine, whatever sound system the
// machine has; none at all on a build server, where the speaker must be silent and harmless).
#include "devices/windows/waveout_speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;

TEST(WaveOutSpeaker, NeverHoldsUpTheGameWithOrWithoutADevice) {
    const auto start = std::chrono::steady_clock::now();
    WaveOutSpeaker speaker;
    // A tune's worth of changes while the device may still be opening.
    for (int note = 0; note < 200; ++note)
        speaker.sound(static_cast<std::int16_t>(200 + note));
    speaker.silence();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    speaker.wait_until_open();
    speaker.close();
    EXPECT_FALSE(speaker.device_open());
}

// The program's end during a note, with or without a device: the speaker's thread is joined
// within the end's bounds, never left running, and the speaker is silent for good.
TEST(WaveOutSpeaker, TheEndJoinsItsThreadWithinItsBoundsWithOrWithoutADevice) {
    WaveOutSpeaker speaker;
    speaker.wait_until_open();
    speaker.sound(440);
    std::this_thread::sleep_for(50ms);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(speaker.end());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, longest_hearing_out + longest_closing);
    EXPECT_FALSE(speaker.device_open());
    speaker.sound(880);
    EXPECT_TRUE(speaker.end());
}

TEST(WaveOutSpeaker, ClosesTheDeviceAfterAQuietSpellAndOpensItForTheNextNote) {
    WaveOutSpeaker speaker{100ms};
    if (!speaker.wait_until_open())
        GTEST_SKIP() << "no waveOut device opens here (no sound card or sound server)";
    const auto closed = [&] {
        for (int look = 0; look < 200 && speaker.device_open(); ++look)
            std::this_thread::sleep_for(10ms);
        return !speaker.device_open();
    };
    EXPECT_TRUE(closed());
    speaker.sound(440);
    for (int look = 0; look < 200 && !speaker.device_open(); ++look)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(speaker.device_open());
    speaker.silence();
    EXPECT_TRUE(closed());
    speaker.close();
}

} // namespace
} // namespace ostavel::devices
