#include "runtime/console.h"

#include "runtime/sound.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace ostavel::runtime {

namespace {
Session* current_session = nullptr;
}

Session::Session(devices::Devices devices) : devices(devices) {
    current_session = this;
}

Session::~Session() {
    if (current_session == this)
        current_session = nullptr;
}

Session& session() {
    // Every operation of the runtime works on the devices of a session; there is none before
    // main (or a test) makes one, nor after it has gone.
    assert(current_session != nullptr);
    return *current_session;
}

void fill_program_arguments(int argc, const char* const* argv) {
    auto& s = session();
    const int copied = std::min(argc, static_cast<int>(s.program_arguments.size()));
    for (int i = 0; i < copied; ++i)
        s.program_arguments[static_cast<std::size_t>(i)] = Text{argv[i]};
    s.argument_count = std::max(copied - 1, 0);
}

void start_console() {
    // A terminal has no mouse driver, so there is no mouse to reset.
    discard_keys();
}

void show(const Text& text) {
    session().devices.display.write(text.view());
}

void show_line(const Text& text) {
    auto& display = session().devices.display;
    display.write(text.view());
    display.write("\n");
}

void show_number(std::int16_t number) {
    show(Text{std::to_string(number)});
}

void close_program() {
    // The key that ends the wait stays unread; release_devices drops it. The end of the input
    // ends the wait as a key would.
    session().devices.keyboard.wait_for_key();
    release_devices();
    throw devices::ProgramEnd::with_status(0);
}

void interrupt_exit(std::int16_t exit_code) {
    release_devices();
    show_line("");
    press_any_key();
    throw devices::ProgramEnd::with_status(exit_code);
}

void release_devices() {
    quiet();
    // The mouse steps are left out: there is no mouse driver on a terminal.
    discard_keys();
}

void press_any_key() {
    show("Press any key...");
    beep(1000, 250);
    auto& keyboard = session().devices.keyboard;
    if (keyboard.wait_for_key())
        keyboard.read_key();
}

void discard_keys() {
    auto& keyboard = session().devices.keyboard;
    if (!keyboard.typed_by_hand())
        return;
    while (keyboard.key_available())
        keyboard.read_key();
}

} // namespace ostavel::runtime
