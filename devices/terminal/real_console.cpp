#include "devices/real_console.h"

#include "devices/speaker/speaker.h"
#include "devices/terminal/standard_streams.h"
#include "devices/terminal/system_clock.h"
#include "devices/terminal/terminal.h"
#include "devices/terminal/terminal_keyboard.h"
#include "devices/vt/terminal_display.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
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

// Whether the terminal can be asked where its cursor is: the keyboard is the same terminal as
// the screen, typed at by hand, and no dumb one (which could not answer).
bool can_ask_cursor(const TerminalKeyboard& keyboard, int screen) {
    return isatty(screen) != 0 && !dumb_terminal() && keyboard.typed_by_hand() &&
           same_terminal(STDIN_FILENO, screen);
}

// Asks the terminal where its cursor stands, and waits a while for the answer; the keys typed
// meanwhile wait for the game, in order.
std::optional<CursorPosition> ask_cursor(TerminalKeyboard& keyboard, const StandardStreams& streams,
                                         const WhileScreenBlocked& while_blocked = {}) {
    write_screen(streams.screen(), "\x1b[6n", streams.notices(), while_blocked);
    const auto report = keyboard.await_position_report(position_patience);
    if (!report)
        return std::nullopt;
    return parse_position_report(*report);
}

// Standard output as the game finds it: a terminal's size, its encoding, and (when the
// keyboard is the same terminal) the row the cursor stands on; a file is an 80 by 25 screen.
DisplaySettings screen_settings(TerminalKeyboard& keyboard, const StandardStreams& streams) {
    DisplaySettings settings;
    settings.fd = streams.screen();
    settings.notice_fd = streams.notices();
    settings.encoding = locale_encoding();
    settings.terminal = isatty(settings.fd) != 0;
    if (!settings.terminal)
        return settings;
    if (const auto size = window_size(settings.fd)) {
        settings.width = size->width;
        settings.height = size->height;
    }
    settings.row = settings.height;
    settings.dumb = dumb_terminal();
    if (!can_ask_cursor(keyboard, settings.fd))
        return settings;
    if (const auto position = ask_cursor(keyboard, streams)) {
        settings.row = std::min(position->row, settings.height);
        settings.column = std::min(position->column, settings.width);
    }
    return settings;
}

// While the game pauses, and while the screen takes no more of what it writes, the keyboard is
// watched: a Ctrl-C ends the program at once, as an interrupted program ends here; other keys
// typed meanwhile wait for the next prompt, each with the time it came.
class InterruptWatch final : public PauseWatch {
public:
    // The speaker is made after the clock this watch serves, and silenced only once it is.
    InterruptWatch(TerminalKeyboard& keyboard, const std::unique_ptr<DeviceSpeaker>& speaker)
        : keyboard_(keyboard), speaker_(speaker) {}

    void watch_until(MonotonicTime deadline) override {
        // The bytes of a script are all meant for its prompts, a Ctrl-C among them too.
        if (!keyboard_.typed_by_hand())
            return;
        // Each read as it comes, so that the keys keep their timing.
        do {
            end_if_interrupted();
            end_if_hung_up();
        } while (keyboard_.take_input(deadline));
    }

    // Returns once the screen takes output again.
    void until_writable(int screen) {
        if (!keyboard_.typed_by_hand()) {
            wait_until_writable(screen);
            return;
        }
        while (!keyboard_.take_input_until_writable(screen))
            end_if_interrupted();
    }

private:
    void end_if_interrupted() {
        if (!keyboard_.interrupt_waiting())
            return;
        speaker_->silence();
        end_process(ProgramEnd::by_signal(SIGINT));
    }

    // A terminal that hangs up (its window closed) takes the keys and the screen with it: the
    // game ends as it does when that happens at a prompt, whatever SIGHUP is set to do.
    void end_if_hung_up() {
        if (!keyboard_.ended())
            return;
        speaker_->silence();
        throw ProgramEnd::with_status(1);
    }

    TerminalKeyboard& keyboard_;
    const std::unique_ptr<DeviceSpeaker>& speaker_;
};

} // namespace

// In this order: the standard descriptors before anything opens a file, the terminal (and its
// signal handlers) before anything can go wrong, the screen before the speaker, so that the
// sound system finds the handlers in place and a slow sound device does not hold up the question
// to the terminal.
// The speaker's changes are stamped with the game's time, which the clock keeps: the speaker is
// made after the clock and so let go before it.
struct RealConsole::OpenedDevices {
    StandardStreams streams;
    TerminalSession terminal{STDIN_FILENO};
    TerminalKeyboard keyboard{STDIN_FILENO, isatty(STDIN_FILENO) != 0, terminal.erase_character()};
    TerminalDisplay display{screen_settings(keyboard, streams)};
    InterruptWatch watch{keyboard, speaker};
    SystemClock clock{&watch, &keyboard.waits_for_keys()};
    std::unique_ptr<DeviceSpeaker> speaker =
        open_speaker([this] { return std::chrono::steady_clock::time_point{clock.game_time()}; });
};

RealConsole::RealConsole() : opened_(std::make_unique<OpenedDevices>()) {
    // A sudden end fades the note out: a step from a sounding note to nothing is a click. (It
    // stays set: once the speaker is gone there is nothing left to fade.)
    on_sudden_end(hush_for_exit);
    // The screen and the keyboard of one terminal look out for each other: a write the screen
    // does not take watches the keys, and a key is handed over once the screen is seen as it is
    // now, after a resize or a stop.
    auto& opened = *opened_;
    const WhileScreenBlocked watch_keys = [&opened](int screen) {
        opened.watch.until_writable(screen);
    };
    opened.display.while_blocked(watch_keys);
    if (can_ask_cursor(opened.keyboard, opened.streams.screen()))
        opened.display.locate_cursor_with([&opened, watch_keys] {
            return ask_cursor(opened.keyboard, opened.streams, watch_keys);
        });
    opened.keyboard.look_before_each_key([&opened] { opened.display.catch_up(); });
}

RealConsole::~RealConsole() {
    if (!opened_)
        return;
    // The terminal is given back before the speaker is let go.
    opened_->display.end_on_fresh_line();
    opened_->terminal.restore();
}

int RealConsole::end(ProgramEnd end) {
    opened_->display.end_on_fresh_line();
    opened_->terminal.restore();
    // A sound system that holds on to its device past the end's bounds does not hold up the
    // program: it ends all the same, as it would have, with nothing torn down under the sound.
    if (!opened_->speaker->end())
        end_process(end);
    opened_.reset();
    return process_status(end);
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
