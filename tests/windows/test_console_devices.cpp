// The Windows console's own devices: its keys turned into a terminal's bytes, the keyboard and
// the screen on pipes, and the clock whose pauses wait on a timer and an input handle together.
#include "devices/vt/key_decoder.h"
#include "devices/vt/screen_output.h"
#include "devices/vt/terminal_display.h"
#include "devices/windows/console_keyboard.h"
#include "devices/windows/windows_clock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <thread>
#include <vector>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<int>;

// The DOS keys the terminal's decoder makes of a console key's bytes.
Keys dos_keys(const ConsoleKey& key) {
    // A fresh decoder for each case, so no half-read sequence carries over from one key to the
    // next.
    KeyDecoder decoder;
    for (const char c : terminal_bytes(key))
        decoder.feed(static_cast<std::uint8_t>(c));
    // An Esc byte alone could be the start of an arrow's sequence. Telling the decoder that
    // nothing more comes settles it, so the Esc cases give 27.
    decoder.input_ended();
    Keys keys;
    // One console key can give several entries: Left held for two repeats comes out as 0, 75, 0,
    // 75.
    while (decoder.has_key())
        keys.push_back(decoder.take_key());
    return keys;
}

struct KeyCase {
    // Also the source of the test's name, so two cases must still differ once everything but
    // letters and digits is dropped.
    const char* name;
    ConsoleKey key;
    // In the order they are taken: an extended key is a 0 followed by its code, and an empty list
    // means the console key gives nothing.
    Keys keys;
};

// Fields a case leaves out keep ConsoleKey's own defaults, and those given must follow its order
// of declaration. The modifiers decide between near neighbours: left Alt with a letter is the
// extended pair 0, 255, while right Alt together with left Ctrl, which is how Windows reports
// AltGr, gives the plain character '@'.
const std::vector<KeyCase> key_cases = {
    {"a letter", {.virtual_key = 'A', .character = u'a'}, {'a'}},
    {"Enter", {.virtual_key = VK_RETURN, .character = u'\r'}, {13}},
    {"Backspace", {.virtual_key = VK_BACK, .character = u'\b'}, {8}},
    {"Ctrl-C", {.virtual_key = 'C', .character = 3, .modifiers = LEFT_CTRL_PRESSED}, {3}},
    {"Esc", {.virtual_key = VK_ESCAPE, .character = 27}, {27}},
    {"Esc without its character", {.virtual_key = VK_ESCAPE}, {27}},
    {"Left arrow", {.virtual_key = VK_LEFT}, {0, 75}},
    {"Right arrow", {.virtual_key = VK_RIGHT}, {0, 77}},
    {"Up arrow", {.virtual_key = VK_UP}, {0, 72}},
    {"Down arrow", {.virtual_key = VK_DOWN}, {0, 80}},
    {"Home", {.virtual_key = VK_HOME}, {0, 71}},
    {"End", {.virtual_key = VK_END}, {0, 79}},
    {"Delete", {.virtual_key = VK_DELETE}, {0, 83}},
    {"F1", {.virtual_key = VK_F1}, {0, 59}},
    {"F5", {.virtual_key = VK_F5}, {0, 63}},
    {"F12", {.virtual_key = VK_F12}, {0, 134}},
    {"Ctrl-Left", {.virtual_key = VK_LEFT, .modifiers = RIGHT_CTRL_PRESSED}, {0, 115}},
    {"Shift-Left is no Left arrow", {.virtual_key = VK_LEFT, .modifiers = SHIFT_PRESSED}, {0, 255}},
    {"Alt and a letter",
     {.virtual_key = 'X', .character = u'x', .modifiers = LEFT_ALT_PRESSED},
     {0, 255}},
    {"AltGr types its character",
     {.virtual_key = 'Q', .character = u'@', .modifiers = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED},
     {'@'}},
    {"a character above 127 is no key", {.virtual_key = 'E', .character = u'\u00e9'}, {}},
    {"a key released is nothing", {.down = false, .virtual_key = 'A', .character = u'a'}, {}},
    {"a key that is no character is nothing", {.virtual_key = VK_SHIFT}, {}},
    {"a key held down repeats",
     {.virtual_key = '7', .character = u'7', .repeat = 3},
     {'7', '7', '7'}},
    {"an arrow held down repeats", {.virtual_key = VK_LEFT, .repeat = 2}, {0, 75, 0, 75}},
};

class ConsoleKeyCase : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeyCase, GivesTheDosKeysOfATerminal) {
    EXPECT_EQ(dos_keys(GetParam().key), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Keys, ConsoleKeyCase, ::testing::ValuesIn(key_cases),
                         [](const auto& info) {
                             std::string name;
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, and refuses duplicates. "Ctrl-Left" becomes
                             // "CtrlLeft".
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// An anonymous pipe: the game's end and the test's.
struct Pipe {
    // EXPECT and not ASSERT, because ASSERT returns from the function it stands in, which a
    // constructor does not allow.
    Pipe() { EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0)); }
    ~Pipe() {
        close_read();
        close_write();
    }
    // A failed ASSERT here leaves only this function, and the calling test goes on. The write may
    // block once the pipe's buffer is full, so a test that reads on the same thread must put in
    // little.
    void put(std::string_view bytes) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr));
    }
    // Gives what is in the pipe at this moment and never waits for more. It peeks first because
    // ReadFile on an empty pipe whose write end is open would block. An empty string means that
    // nothing was waiting or that the peek failed.
    std::string take() {
        std::string bytes;
        DWORD waiting = 0;
        while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::string chunk(waiting, '\0');
            DWORD got = 0;
            if (!ReadFile(read_end, chunk.data(), waiting, &got, nullptr))
                break;
            bytes += chunk.substr(0, got);
        }
        return bytes;
    }
    // Setting the handle to null makes a second call harmless, so a test may close an end early
    // and leave the rest to the destructor.
    void close_read() {
        if (read_end != nullptr)
            CloseHandle(read_end);
        read_end = nullptr;
    }
    void close_write() {
        if (write_end != nullptr)
            CloseHandle(write_end);
        write_end = nullptr;
    }
    // Each end belongs to the Pipe until it is null. Whoever hands one to another owner must null
    // it here, or it would be closed twice.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
};

TEST(ConsoleKeyboard, AScriptOnAPipeGivesItsKeysThenEnds) {
    Pipe input;
    input.put("3\r\x1b[D");
    // Without this the last read would wait for more bytes instead of finding the end of the
    // input.
    input.close_write();
    ConsoleKeyboard keyboard{input.read_end, false};
    EXPECT_FALSE(keyboard.typed_by_hand());
    Keys keys;
    // The loop tests whether a key came, not its value, so the 0 that begins the Left arrow's pair
    // does not stop it.
    while (const auto key = keyboard.read_key())
        keys.push_back(*key);
    EXPECT_EQ(keys, (Keys{'3', 13, 0, 75}));
    EXPECT_FALSE(keyboard.key_available());
}

TEST(ConsoleKeyboard, AScriptIsReadNoFurtherThanTheKeysTaken) {
    Pipe input;
    input.put("12");
    ConsoleKeyboard keyboard{input.read_end, false};
    // The write end is still open, so the '1' has to be given without waiting for the end of the
    // script.
    EXPECT_EQ(keyboard.read_key(), '1');
    // What the game did not ask for stays in the pipe for whoever reads it next.
    EXPECT_EQ(input.take(), "2");
}

// The pipe is empty with its writer still there, the one state in which a plain read would block
// for good.
TEST(ConsoleKeyboard, KeyAvailableDoesNotWaitForAPipe) {
    Pipe input;
    ConsoleKeyboard keyboard{input.read_end, false};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(keyboard.key_available());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(ConsoleKeyboard, ALoneEscOnAPipeIsTheEscKeyOnceNothingFollows) {
    Pipe input;
    input.put("\x1b");
    ConsoleKeyboard keyboard{input.read_end, false};
    // The writer is still there: the Esc becomes a key only after its patience.
    EXPECT_EQ(keyboard.read_key(), 27);
}

TEST(ConsoleKeyboard, NoInputHandleIsTheEndOfInput) {
    ConsoleKeyboard keyboard{nullptr, false};
    EXPECT_FALSE(keyboard.read_key());
    EXPECT_EQ(keyboard.waitable(), nullptr);
}

// A display on a pipe, as when standard output is redirected.
struct PipeScreen {
    PipeScreen() {
        // Binary mode, since the C runtime turns each \n into \r\n on a text descriptor and the
        // tests compare exact bytes.
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(out.write_end), _O_BINARY);
        out.write_end = nullptr; // the descriptor owns it now
    }
    // Closes the write end through its descriptor. The Pipe is destroyed after this body and
    // closes the read end.
    ~PipeScreen() { _close(fd); }
    Pipe out;
    int fd;
};

TEST(WindowsScreen, APipeGetsTheBytesAsTheyAre) {
    PipeScreen screen;
    // One bare \n and one \r\n, so a conversion in either direction would show in what is taken.
    write_screen(screen.fd, "one\ntwo\r\n", 2);
    EXPECT_EQ(screen.out.take(), "one\ntwo\r\n");
}

TEST(WindowsScreen, AFileHasNoWindowSize) {
    PipeScreen screen;
    EXPECT_FALSE(window_size(screen.fd));
}

TEST(WindowsScreen, TheDisplayOnAPipeWritesTheTextAlone) {
    PipeScreen screen;
    DisplaySettings settings;
    settings.fd = screen.fd;
    TerminalDisplay display{settings};
    display.write("0123456789\n");
    display.move_cursor(1, 4);
    // The cursor's move must add no bytes. The text is taken while the display still exists, so it
    // must have gone out by now.
    EXPECT_EQ(screen.out.take(), "0123456789\n");
}

// The statement runs in a child process, where closing the only read end makes the write fail. The
// message is a pattern searched for in the child's standard error. GoogleTest runs suites whose
// names end in DeathTest before the others.
TEST(WindowsScreenDeathTest, AScreenThatCannotBeWrittenEndsWithStatusOneAndANotice) {
    EXPECT_EXIT(
        {
            PipeScreen screen;
            screen.out.close_read();
            write_screen(screen.fd, "lost", 2);
        },
        ::testing::ExitedWithCode(1), "ostavel: cannot write to the screen: ");
}

// A watch on an event that the test sets, as keys typed during a pause would signal the
// console's input.
class EventWatch final : public PauseWatch {
public:
    // A manual-reset event, not yet set: a wait that it ends leaves it set, and it stays so until
    // look() resets it.
    EventWatch() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EventWatch() override { CloseHandle(event_); }
    NativeHandle waitable() const override { return event_; }
    // Stands in for taking the waiting input. Without the reset the handle would stay signalled
    // and each later wait on it would end at once.
    void look() override {
        ++looks;
        ResetEvent(event_);
    }
    void signal() { SetEvent(event_); }
    int looks = 0;

private:
    HANDLE event_;
};

TEST(WindowsClock, AWaitLastsItsLengthWhateverInputComes) {
    EventWatch watch;
    WindowsClock clock{&watch};
    // Set before the wait begins, then again 30 ms into it: a wait that ended at either signal
    // would fall far short of 300 ms.
    watch.signal();
    std::thread typist([&] {
        std::this_thread::sleep_for(30ms);
        watch.signal();
    });
    const auto start = std::chrono::steady_clock::now();
    clock.wait(300ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The thread uses the watch by reference and must be joined before either is destroyed.
    typist.join();
    EXPECT_GE(elapsed, 300ms);
    // Looked at the start (taking what was waiting) and when the keys came.
    EXPECT_GE(watch.looks, 2);
}

TEST(WindowsClock, AWaitWithNothingToWatchSleepsItsLength) {
    WindowsClock clock;
    const auto start = std::chrono::steady_clock::now();
    clock.wait(20ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(WindowsClock, WaitForInputWakesForTheHandleBeforeTheDeadline) {
    EventWatch watch;
    watch.signal();
    // The second argument is a point in time, not a length. The event is already set, so the ten
    // seconds are not waited out; after look() has reset it, the next call runs to its deadline
    // and gives false.
    EXPECT_TRUE(wait_for_input(watch.waitable(), monotonic_now() + 10s));
    watch.look();
    EXPECT_FALSE(wait_for_input(watch.waitable(), monotonic_now() + 20ms));
}

TEST(WindowsClock, WallClockSeconds) {
    WindowsClock clock;
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    const auto seconds = clock.seconds_since_epoch();
    EXPECT_GE(seconds, before);
    // The second may turn between the two readings: one taken just before the turn gives 100, the
    // next 101.
    EXPECT_LE(seconds, before + 1);
}

} // namespace
} // namespace ostavel::devices
