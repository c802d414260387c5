#include "devices/terminal/real_console.h"

#include "devices/speaker/speaker.h"
#include "devices/terminal/standard_streams.h"
#include "devices/terminal/system_clock.h"
#include "devices/terminal/terminal.h"
#include "devices/terminal/terminal_display.h"
#include "devices/terminal/terminal_keyboard.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ostavel::devices {

namespace {

using namespace std::chrono_literals;

// How long the terminal has to say where its cursor stands.
constexpr auto position_patience = 200ms;

bool dumb_terminal() {
    const char* name = std::getenv("TERM");
    return name != nullptr && std::string_view(name) == "dumb";
}

bool same_terminal(int first, int second) {
    struct stat a {
    }, b{};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_rdev == b.st_rdev;
}

// Standard output as the game finds it: a terminal's size, its encoding, and (when the
// keyboard is the same terminal) the row the cursor stands on; a file is an 80 by 25 screen.
DisplaySettings screen_settings(TerminalKeyboard& keyboard, const StandardStreams& streams) {
    DisplaySettings settings;
    settings.fd = streams.screen;
    settings.notice_fd = streams.notices;
    settings.encoding = locale_encoding();
    settings.terminal = isatty(settings.fd) != 0;
    if (!settings.terminal)
        return settings;
    if (const auto size = window_size(settings.fd)) {
        settings.width = size->width;
        settings.height = size->height;
    }
    settings.row = settings.height;
    // A dumb terminal could not answer the question where its cursor is.
    settings.dumb = dumb_terminal();
    if (settings.dumb || !keyboard.typed_by_hand() || !same_terminal(STDIN_FILENO, settings.fd))
        return settings;
    write_screen(settings.fd, "\x1b[6n", settings.notice_fd);
    const auto report = keyboard.await_position_report(position_patience);
    if (!report)
        return settings;
    if (const auto position = parse_position_report(*report)) {
        settings.row = std::min(position->row, settings.height);
        settings.column = std::min(position->column, settings.width);
    }
    return settings;
}

// A Ctrl-C typed while the game is pausing ends the program at once, as an interrupted
// program ends here; other keys typed meanwhile wait for the next prompt.
class InterruptWatch final : public PauseWatch {
public:
    InterruptWatch(TerminalKeyboard& keyboard, Speaker& speaker)
        : keyboard_(keyboard), speaker_(speaker) {}

    void watch_until(MonotonicTime deadline) override {
        // The bytes of a script are all meant for its prompts, a Ctrl-C among them too.
        if (!keyboard_.typed_by_hand())
            return;
        // Each read as it comes, so that the keys keep their timing.
        do
            end_if_interrupted();
        while (keyboard_.take_input(deadline));
    }

private:
    void end_if_interrupted() {
        if (!keyboard_.interrupt_waiting())
            return;
        speaker_.silence();
        end_process(ProgramEnd::by_signal(SIGINT));
    }

    TerminalKeyboard& keyboard_;
    Speaker& speaker_;
};

} // namespace

// In this order: the standard descriptors before anything opens a file, the terminal (and its
// signal handlers) before anything can go wrong, the screen before the speaker, so that the
// sound system finds the handlers in place and a slow sound device does not hold up the question
// to the terminal.
// The speaker's changes are stamped with the game's time, which the clock below keeps; the
// speaker asks for it only when the game makes a sound, once everything here is made.
struct RealConsole::OpenedDevices {
    StandardStreams streams = claim_standard_streams();
    TerminalSession terminal{STDIN_FILENO};
    TerminalKeyboard keyboard{STDIN_FILENO, isatty(STDIN_FILENO) != 0, terminal.erase_character()};
    TerminalDisplay display{screen_settings(keyboard, streams)};
    std::unique_ptr<Speaker> speaker =
        open_speaker([this] { return std::chrono::steady_clock::time_point{clock.game_time()}; });
    InterruptWatch watch{keyboard, *speaker};
    SystemClock clock{&watch, [this] { return keyboard.waits_for_keys(); }};
};

RealConsole::RealConsole() : opened_(std::make_unique<OpenedDevices>()) {
    // A sudden end fades the note out: a step from a sounding note to nothing is a click. (It
    // stays set: once the speaker is gone there is nothing left to fade.)
    on_sudden_end(fade_out_for_exit);
}

RealConsole::~RealConsole() {
    // The terminal is given back before the speaker is let go.
    opened_->display.end_on_fresh_line();
    opened_->terminal.restore();
}

Devices RealConsole::devices() {
    return {opened_->keyboard, opened_->display, *opened_->speaker, opened_->clock};
}

int process_status(ProgramEnd end) {
    if (end.signal() != 0)
        end_process(end);
    return end.status();
}

} // namespace ostavel::devices
