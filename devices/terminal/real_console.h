#pragma once

#include "devices/devices.h"
#include "devices/program_end.h"

#include <memory>

namespace ostavel::devices {

// The real devices: the terminal on standard input and output, the sound card, the monotonic
// clock. Made once by the main procedure; its destructor gives the terminal back as it was found.
class RealConsole {
public:
    RealConsole();
    ~RealConsole();
    RealConsole(const RealConsole&) = delete;
    RealConsole& operator=(const RealConsole&) = delete;

    Devices devices();
    // The program's end: gives the terminal back, lets the last sound be heard out and the
    // devices go, and returns process_status(end) for main to return.
    int end(ProgramEnd end);

private:
    struct OpenedDevices;
    std::unique_ptr<OpenedDevices> opened_;
};

// The end of the process, for the main procedure once the console is gone: the status to return
// from main, or, for an end by a signal, that signal raised with its default action.
int process_status(ProgramEnd end);

} // namespace ostavel::devices
