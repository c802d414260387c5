#pragma once

// The console runtime: the start of the program, the output of texts and numbers, and the
// program's two ends. Every operation works on the devices of the current Session.

#include "devices/devices.h"
#include "devices/program_end.h"
#include "runtime/text.h"

#include <array>
#include <cstdint>

namespace ostavel::runtime {

// Everything the runtime keeps for the whole run. One session is current at a time: the real
// program makes one in main, each test makes its own.
class Session {
public:
    explicit Session(devices::Devices devices);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    devices::Devices devices;
    // Whether the last entry read was ended with Esc.
    bool entry_escaped = false;
    // The last non-empty entry ended with Enter, which Right arrow copies back.
    Text remembered_entry;
    std::uint32_t random_state = 0;
    std::array<Text, 10> program_arguments;
    int argument_count = 0;
};

Session& session();

// The program's name and its first nine arguments; nothing in the game reads them.
void fill_program_arguments(int argc, const char* const* argv);

void start_console();

void show(const Text& text);
void show_line(const Text& text);
void show_number(std::int16_t number);

// The program's ends throw a devices::ProgramEnd with their status; the game's outermost procedure
// catches it and the main procedure returns it, so every device is given back by its destructor
// on the way out. Nothing else catches it.

// The normal end: waits for a key (leaving it unread), releases the devices, exit code 0.
[[noreturn]] void close_program();
// The end after Ctrl-C at a prompt: releases the devices, ends the line, asks for a key.
[[noreturn]] void interrupt_exit(std::int16_t exit_code);
// Silences the speaker and drops the keys waiting. A DOS end also let go of the mouse, for an
// exit code of 0 or more; with no mouse on a terminal, the code has nothing left to decide.
void release_devices();
void press_any_key();
void discard_keys();

} // namespace ostavel::runtime
