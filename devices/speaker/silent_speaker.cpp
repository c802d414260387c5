#include "devices/speaker/speaker.h"

namespace ostavel::devices {

namespace {

class SilentSpeaker final : public Speaker {
public:
    void sound(std::int16_t) override {}
    void silence() override {}
};

} // namespace

std::unique_ptr<Speaker> open_speaker(SteadyClock) {
    return std::make_unique<SilentSpeaker>();
}

void fade_out_for_exit() {}

} // namespace ostavel::devices
