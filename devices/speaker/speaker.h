#pragma once

#include "devices/devices.h"

#include <memory>

namespace ostavel::devices {

// The speaker on the sound card, opened once; a silent one when there is no sound device.
std::unique_ptr<Speaker> open_speaker();

} // namespace ostavel::devices
