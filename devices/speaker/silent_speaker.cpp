/*
 * Gives the game a speaker that makes no sound and keeps no state.
 */
#include "devices/speaker/speaker.h"

namespace ostavel::devices {

namespace {

class SilentSpeaker final : public DeviceSpeaker {
public:
    void sound(std::int16_t) override {}
    void silence() override {}
    // No thread is there to wait for, so the process may end normally.
    bool end() override { return true; }
};

} // namespace

std::unique_ptr<DeviceSpeaker> open_speaker(SteadyClock) {
    return std::make_unique<SilentSpeaker>();
}

void fade_out_for_exit() {}

} // namespace ostavel::devices
