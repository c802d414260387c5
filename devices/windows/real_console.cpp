// The real devices of the Windows console edition, behind the same RealConsole as a terminal's.
#include "devices/real_console.h"

#include "devices/speaker/speaker.h"
#include "devices/vt/terminal_display.h"
#include "devices/windows/console_keyboard.h"
#include "devices/windows/console_session.h"
#include "devices/windows/windows_clock.h"

#include <algorithm>
#include <csignal>
#include <optional>

namespace ostavel::devices {

namespace {

// Standard output as the game finds it: the console window's size, the code page it writes in,
// and where its cursor stands (the console says, without a question through the keyboard); a
// pipe or a file is an 80 by 25 screen.
DisplaySettings screen_settings(const ConsoleSession& session) {
    DisplaySettings settings;
    settings.fd = 1;
    settings.notice_fd = 2;
    settings.encoding = session.encoding();
    settings.terminal = session.output_is_console();
    if (!settings.terminal)
        return settings;
    settings.dumb = !session.output_takes_sequences();
    if (const auto size = window_size(settings.fd)) {
        settings.width = size->width;
        settings.height = size->height;
    }
    settings.row = settings.height;
    if (const auto cursor = console_cursor(settings.fd)) {
        settings.row = std::min(cursor->row, settings.height);
        settings.column = std::min(cursor->column, settings.width);
    }
    return settings;
}

// A Ctrl-C typed while the game is pausing ends the program at once, as Ctrl-C ends a console
// program; other keys typed meanwhile wait for the next prompt.
class InterruptWatch final : public PauseWatch {
public:
    explicit InterruptWatch(ConsoleKeyboard& keyboard) : keyboard_(keyboard) {}

    NativeHandle waitable() const override { return keyboard_.waitable(); }

    void look() override {
        // The bytes of a script are all meant for its prompts, a Ctrl-C among them too.
        if (!keyboard_.typed_by_hand())
            return;
        keyboard_.take_waiting_input();
        if (keyboard_.interrupt_waiting())
            end_program(interrupted_status);
    }

private:
    ConsoleKeyboard& keyboard_;
};

} // namespace

// In this order: the console's modes (and the handler of its events) before anything can go
// wrong, the screen before the speaker, so that a slow sound device does not hold up the title.
// The speaker's changes are stamped with the game's time, which the clock keeps (the steady
// clock and the clock's own both count the performance counter): the speaker is made after the
// clock and so let go before it.
struct RealConsole::OpenedDevices {
    ConsoleSession session;
    ConsoleKeyboard keyboard{session.input(), session.input_is_console()};
    TerminalDisplay display{screen_settings(session)};
    InterruptWatch watch{keyboard};
    WindowsClock clock{&watch, &keyboard.waits_for_keys()};
    std::unique_ptr<DeviceSpeaker> speaker =
        open_speaker([this] { return std::chrono::steady_clock::time_point{clock.game_time()}; });
};

RealConsole::RealConsole() : opened_(std::make_unique<OpenedDevices>()) {
    opened_->session.end_speaker_on_exit(opened_->speaker.get());
    // A key is handed over once the screen is seen as it is now: a console window resized
    // reflows its rows, and the console says where its cursor then stands.
    auto& opened = *opened_;
    if (opened.session.output_is_console())
        opened.display.locate_cursor_with([]() -> std::optional<CursorPosition> {
            const auto cursor = console_cursor(1);
            if (!cursor)
                return std::nullopt;
            return CursorPosition{cursor->row, cursor->column};
        });
    opened.keyboard.look_before_each_key([&opened] { opened.display.catch_up(); });
}

RealConsole::~RealConsole() {
    if (!opened_)
        return;
    // The console is given back before the speaker is let go, and no event that ends the program
    // from now on reaches for the speaker.
    opened_->session.end_speaker_on_exit(nullptr);
    opened_->display.end_on_fresh_line();
    opened_->session.restore();
}

int RealConsole::end(ProgramEnd end) {
    opened_->display.end_on_fresh_line();
    opened_->session.restore();
    // The speaker is left where a Ctrl-Break or the window's closing meanwhile finds it: either
    // end waits for the same end of the sound. A sound system that holds on to its device past
    // the bounds does not hold up the program.
    if (!opened_->speaker->end())
        end_program(static_cast<std::uint32_t>(process_status(end)));
    opened_->session.end_speaker_on_exit(nullptr);
    opened_.reset();
    return process_status(end);
}

Devices RealConsole::devices() {
    return {opened_->keyboard, opened_->display, *opened_->speaker, opened_->clock};
}

// Windows has no signals to end a program by: an end that a terminal makes by SIGINT is the
// status Windows gives a program ended by Ctrl-C, and any other is its status.
int process_status(ProgramEnd end) {
    if (end.signal() == SIGINT)
        return static_cast<int>(interrupted_status);
    return end.status();
}

} // namespace ostavel::devices
