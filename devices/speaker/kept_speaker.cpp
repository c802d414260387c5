/*
 * Turns notes into pitches pushed to the keeper, with 0.0 pushed for silence, and leaves opening,
 * ending and closing to it.
 */
#include "devices/speaker/kept_speaker.h"

#include <cassert>
#include <utility>

namespace ostavel::devices {

// The keeper must not be null: the calls below use it unchecked.
KeptSpeaker::KeptSpeaker(std::unique_ptr<DeviceKeeper> keeper) : keeper_(std::move(keeper)) {}

KeptSpeaker::~KeptSpeaker() = default;

void KeptSpeaker::sound(std::int16_t hertz) {
    assert(hertz >= lowest_timer_hertz);
    keeper_->push(timer_pitch(hertz));
}

void KeptSpeaker::silence() {
    keeper_->push(0.0);
}

bool KeptSpeaker::end() {
    return keeper_->end();
}

bool KeptSpeaker::wait_until_open() {
    return keeper_->wait_until_open();
}

bool KeptSpeaker::device_open() const {
    return keeper_->device_open();
}

void KeptSpeaker::close() {
    keeper_->close();
}

} // namespace ostavel::devices
