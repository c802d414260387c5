#pragma once

// Whether the program runs under Wine rather than on Windows. Wine's console and sound system
// differ from Windows' in ways the console and the speaker must allow for; on Windows, nothing is
// done differently.

namespace ostavel::devices {

bool running_under_wine();

} // namespace ostavel::devices
