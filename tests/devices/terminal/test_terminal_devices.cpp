// The keyboard, the screen and the clock of the terminal, on pipes instead of a terminal.
#include "devices/terminal/system_clock.h"
#include "devices/terminal/terminal.h"
#include "devices/terminal/terminal_keyboard.h"
#include "devices/vt/terminal_display.h"
#include "testing/pty_terminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostavel::devices {
namespace {

using namespace std::chrono_literals;

class Pipe {
public:
    Pipe() {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        read_end = ends[0];
        write_end = ends[1];
        fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        close_writing();
        ::close(read_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void put(std::string_view bytes) const {
        ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    void close_writing() {
        if (write_end >= 0)
            ::close(write_end);
        write_end = -1;
    }
    // Everything written so far and not yet taken.
    std::string take() const {
        std::string bytes;
        char chunk[256];
        for (ssize_t got; (got = ::read(read_end, chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(got));
        return bytes;
    }

    int read_end = -1;
    int write_end = -1;
};

std::vector<int> read_keys(TerminalKeyboard& keyboard) {
    std::vector<int> keys;
    while (auto key = keyboard.read_key())
        keys.push_back(*key);
    return keys;
}

// --- Keyboard ---

TEST(TerminalKeyboard, ASequenceSplitAcrossReadsLongAfterEscStillDecodes) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    input.put("\x1b[");
    EXPECT_FALSE(keyboard.key_available());
    // Well past the wait for a lone Esc: the sequence under way is not given up.
    std::this_thread::sleep_for(TerminalKeyboard::escape_patience * 2);
    EXPECT_FALSE(keyboard.key_available());
    input.put("D");
    EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{0});
    EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{75});
}

TEST(TerminalKeyboard, AnEscAtTheEndOfOneReadWithTheRestWaitingIsNoLoneEsc) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    // A paste longer than one read, with a Left arrow across the boundary; the game is slow to
    // come back for the rest, which has been waiting all along.
    std::string pasted(63, 'a');
    input.put(pasted + "\x1b[D");
    EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{'a'});
    std::this_thread::sleep_for(TerminalKeyboard::escape_patience * 2);
    input.close_writing();
    std::vector<int> expected(62, 'a');
    expected.insert(expected.end(), {0, 75});
    EXPECT_EQ(read_keys(keyboard), expected);
}

TEST(TerminalKeyboard, ALoneEscIsTheEscKeyOnceNothingFollows) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    input.put("\x1b");
    EXPECT_FALSE(keyboard.key_available());
    EXPECT_TRUE(keyboard.wait_for_key());
    EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{27});
}

// While keys come, the game either watches the keyboard, as it does through a pause, or is busy
// elsewhere for a moment.
struct GameStep {
    bool watching;
    std::chrono::milliseconds length;
};

struct KeysInTime {
    const char* name;
    // Typed at these times from the start.
    std::vector<std::pair<std::chrono::milliseconds, std::string>> typed;
    std::vector<GameStep> game;
    std::vector<int> keys;
};

void PrintTo(const KeysInTime& c, std::ostream* out) {
    *out << c.name;
}

class KeysAroundAnEsc : public ::testing::TestWithParam<KeysInTime> {};

// An Esc with nothing after it for a while is the Esc key, however late the game reads what
// came next; bytes that came with it, or may have while nobody looked, are its sequence.
TEST_P(KeysAroundAnEsc, KeepTheTimingTheyCameWith) {
    const auto& c = GetParam();
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    const auto start = monotonic_now();
    std::thread typist([&] {
        for (const auto& [at, bytes] : c.typed) {
            sleep_until(start + at);
            input.put(bytes);
        }
    });
    auto until = start;
    for (const auto& step : c.game) {
        until += step.length;
        if (!step.watching)
            sleep_until(until);
        while (step.watching && keyboard.take_input(until)) {
        }
    }
    typist.join();
    input.close_writing();
    EXPECT_EQ(read_keys(keyboard), c.keys);
}

constexpr GameStep watching(std::chrono::milliseconds length) {
    return {true, length};
}
constexpr GameStep busy(std::chrono::milliseconds length) {
    return {false, length};
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeysAroundAnEsc,
    ::testing::Values(
        KeysInTime{"ADigitLongAfterItDuringAPause",
                   {{0ms, "\x1b"}, {200ms, "2"}},
                   {watching(400ms)},
                   {27, '2'}},
        KeysInTime{
            "AnArrowThatCameTogetherDuringAPause", {{50ms, "\x1b[D"}}, {watching(200ms)}, {0, 75}},
        // Seen alone for longer than the wait for a sequence before the game turned away.
        KeysInTime{"ADigitThatCameWhileTheGameWasBusyLongAfterIt",
                   {{0ms, "\x1b"}, {250ms, "2"}},
                   {watching(150ms), busy(250ms)},
                   {27, '2'}},
        // Not seen alone for long enough: what came while the game was busy may have come with it.
        KeysInTime{"TheRestOfASequenceThatCameWhileTheGameWasBusy",
                   {{0ms, "\x1b"}, {30ms, "[D"}},
                   {watching(10ms), busy(150ms)},
                   {0, 75}}),
    [](const auto& info) { return info.param.name; });

TEST(TerminalKeyboard, KeyAvailableDoesNotWait) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    EXPECT_FALSE(keyboard.key_available());
    input.put("7");
    EXPECT_TRUE(keyboard.key_available());
    EXPECT_TRUE(keyboard.key_available()); // looking does not take the key
    EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{'7'});
}

// Only a prompt that has to wait for the player counts: keys typed ahead (by hand or in a script)
// and a look at the keyboard are no wait, and the game's timeline goes on through them.
TEST(TerminalKeyboard, CountsTheWaitsForThePlayerAlone) {
    for (const bool by_hand : {true, false}) {
        Pipe input;
        TerminalKeyboard keyboard{input.read_end, by_hand, 127};
        EXPECT_FALSE(keyboard.key_available());
        input.put("12");
        EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{'1'});
        EXPECT_TRUE(keyboard.wait_for_key());
        EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{'2'});
        EXPECT_EQ(keyboard.waits_for_keys(), 0u) << by_hand;
        std::thread typist([&] {
            std::this_thread::sleep_for(20ms);
            input.put("3");
        });
        EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{'3'});
        typist.join();
        EXPECT_EQ(keyboard.waits_for_keys(), 1u) << by_hand;
    }
}

TEST(TerminalKeyboard, EndOfInputIsNoKey) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, false, 127};
    input.put("3\r\n\x1b");
    input.close_writing();
    // The Esc at the very end is a key; after it the input has ended.
    EXPECT_EQ(read_keys(keyboard), (std::vector<int>{'3', 13, 27}));
    EXPECT_FALSE(keyboard.wait_for_key());
    EXPECT_EQ(keyboard.read_key(), std::nullopt);
    EXPECT_EQ(keyboard.descriptor(), -1);
}

TEST(TerminalKeyboard, AScriptIsReadNoFurtherThanTheKeysTaken) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, false, 127};
    input.put("3\nleft for the next reader");
    EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{'3'});
    EXPECT_EQ(keyboard.read_key(), std::optional<std::uint8_t>{13});
    EXPECT_EQ(input.take(), "left for the next reader");
}

TEST(TerminalKeyboard, PositionReportKeepsTheKeysAroundIt) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    input.put("ab\x1b[7;3Rc");
    EXPECT_EQ(keyboard.await_position_report(1s), std::optional<std::string>{"7;3"});
    input.close_writing();
    EXPECT_EQ(read_keys(keyboard), (std::vector<int>{'a', 'b', 'c'}));
}

// Whatever the terminal sends while the game waits for its report, the keys typed meanwhile
// come out afterwards, in the order they were typed.
TEST(TerminalKeyboard, KeysAroundAnyReplyOrNoneStayInOrder) {
    struct Case {
        std::string sent;
        std::optional<std::string> report;
        std::vector<int> keys;
    };
    const std::vector<Case> cases = {
        {"1\x1b[;R2", ";", {'1', '2'}},
        {"1\x1b[99999999999;1R2", "99999999999;1", {'1', '2'}},
        {"12\b", std::nullopt, {'1', '2', 8}},
        {"1\x1b[?1;2c2", std::nullopt, {'1', 0, 255, '2'}},
    };
    for (const auto& c : cases) {
        Pipe input;
        TerminalKeyboard keyboard{input.read_end, true, 127};
        input.put(c.sent);
        EXPECT_EQ(keyboard.await_position_report(30ms), c.report) << c.sent;
        input.put("3");
        input.close_writing();
        auto expected = c.keys;
        expected.push_back('3');
        EXPECT_EQ(read_keys(keyboard), expected) << c.sent;
    }
}

TEST(TerminalKeyboard, PositionReportThatNeverComesGivesUpInTime) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    input.put("\x1b[xa");
    EXPECT_EQ(keyboard.await_position_report(30ms), std::nullopt);
    input.close_writing();
    EXPECT_EQ(read_keys(keyboard), (std::vector<int>{0, 255, 'a'}));
}

// --- Screen ---

struct Screen {
    explicit Screen(bool terminal, Encoding encoding = Encoding::utf8, int row = 5,
                    bool dumb = false)
        : display([&] {
              DisplaySettings settings;
              settings.fd = out.write_end;
              settings.notice_fd = notices.write_end;
              settings.terminal = terminal;
              settings.dumb = dumb;
              settings.encoding = encoding;
              settings.width = 10;
              settings.height = 5;
              settings.row = row;
              return settings;
          }()) {}

    Pipe out;
    Pipe notices;
    TerminalDisplay display;
};

TEST(TerminalDisplay, AFullRowIsEndedAtOnceOnATerminal) {
    Screen screen{true};
    screen.display.write("0123456789");
    EXPECT_EQ(screen.out.take(), "0123456789\r\n");
    EXPECT_EQ(screen.display.column(), 1);
    // A line end after a full row leaves an empty row, as on the DOS screen.
    screen.display.write("\n");
    EXPECT_EQ(screen.out.take(), "\n");
}

TEST(TerminalDisplay, AFileGetsTheTextAlone) {
    Screen screen{false};
    screen.display.write("0123456789ab\n");
    screen.display.move_cursor(1, 4);
    screen.display.clear_to_end_of_line();
    EXPECT_EQ(screen.out.take(), "0123456789ab\n");
    // The cursor is still followed, for the line editor's sake.
    EXPECT_EQ(screen.display.column(), 1);
    EXPECT_EQ(screen.display.row(), 4);
}

TEST(TerminalDisplay, CursorFollowsTheDosRules) {
    Screen screen{true, Encoding::utf8, 3};
    screen.display.write("abc");
    EXPECT_EQ(screen.display.column(), 4);
    EXPECT_EQ(screen.display.row(), 3);
    screen.display.write("\n\n\n");
    // The bottom row scrolls.
    EXPECT_EQ(screen.display.row(), 5);
    EXPECT_EQ(screen.display.column(), 1);
}

TEST(TerminalDisplay, MovesAreRelativeToTheCursor) {
    struct Move {
        int column;
        int row;
        std::string sequence;
    };
    const std::vector<Move> moves = {
        {3, 5, "\r\x1b[2C"},         // back along the row
        {1, 5, "\r"},                // to its start
        {10, 4, "\x1b[1A\r\x1b[9C"}, // to the end of the row above
        {10, 5, "\x1b[1B\r\x1b[9C"}, // and down again
    };
    Screen screen{true};
    screen.display.write("abcdef");
    screen.out.take();
    for (const auto& move : moves) {
        screen.display.move_cursor(move.column, move.row);
        EXPECT_EQ(screen.out.take(), move.sequence) << move.column << ',' << move.row;
        EXPECT_EQ(screen.display.column(), move.column);
        EXPECT_EQ(screen.display.row(), move.row);
    }
}

TEST(TerminalDisplay, AMoveOffTheScreenOrToTheCursorDoesNothing) {
    Screen screen{true};
    screen.display.write("abc");
    screen.out.take();
    for (const auto& [column, row] :
         std::vector<std::pair<int, int>>{{0, 5}, {11, 5}, {1, 0}, {1, 6}, {4, 5}}) {
        screen.display.move_cursor(column, row);
        EXPECT_EQ(screen.out.take(), "") << column << ',' << row;
        EXPECT_EQ(screen.display.column(), 4);
        EXPECT_EQ(screen.display.row(), 5);
    }
}

TEST(TerminalDisplay, ClearToEndOfLine) {
    Screen screen{true};
    screen.display.write("abc");
    screen.display.clear_to_end_of_line();
    EXPECT_EQ(screen.out.take(), "abc\x1b[K");
    EXPECT_EQ(screen.display.column(), 4);
}

TEST(TerminalDisplay, ADumbTerminalIsMovedByBackspacesAndClearedWithBlanks) {
    Screen screen{true, Encoding::utf8, 5, true};
    screen.display.write("abcdef");
    screen.display.move_cursor(4, 5);
    screen.display.clear_to_end_of_line();
    EXPECT_EQ(screen.out.take(), "abcdef\b\b\b   \b\b\b");
    EXPECT_EQ(screen.display.column(), 4);
    // Moves a dumb terminal cannot make (forward, to another row) are not made.
    for (const auto& [column, row] : std::vector<std::pair<int, int>>{{6, 5}, {4, 4}, {10, 4}}) {
        screen.display.move_cursor(column, row);
        EXPECT_EQ(screen.display.column(), 4) << column << ',' << row;
        EXPECT_EQ(screen.display.row(), 5) << column << ',' << row;
    }
    // What was cleared needs no clearing again; a new row has nothing to clear.
    screen.display.clear_to_end_of_line();
    screen.display.write("\n");
    screen.display.clear_to_end_of_line();
    EXPECT_EQ(screen.out.take(), "\n");
}

TEST(TerminalDisplay, MarkerCharactersInTheTerminalsEncoding) {
    struct Case {
        Encoding encoding;
        std::string shown;
    };
    for (const auto& [encoding, shown] : std::vector<Case>{
             {Encoding::utf8, "\u2514\u2500\u2518"},
             {Encoding::cp437, "\xC0\xC4\xD9"},
             {Encoding::ascii, "+-+"},
         }) {
        Screen screen{true, encoding};
        screen.display.write("\xC0\xC4\xD9");
        EXPECT_EQ(screen.out.take(), shown);
        // Each takes one column.
        EXPECT_EQ(screen.display.column(), 4);
    }
}

TEST(TerminalDisplay, NoticeIsOneLineBesideTheScreen) {
    Screen screen{true};
    screen.display.notice("the input ended");
    EXPECT_EQ(screen.notices.take(), "the input ended\n");
    EXPECT_EQ(screen.out.take(), "");
}

TEST(TerminalDisplay, EndsOnAFreshLineOnlyWhenNeeded) {
    Screen screen{true};
    screen.display.write("Press any key...");
    screen.out.take();
    screen.display.end_on_fresh_line();
    EXPECT_EQ(screen.out.take(), "\n");
    screen.display.end_on_fresh_line();
    EXPECT_EQ(screen.out.take(), "");
}

// A display on a terminal window of 10 by 5, with the cursor at `column` of `row`, which the
// test resizes as a player drags a window.
struct WindowScreen {
    explicit WindowScreen(int row = 5, int column = 1)
        : display([&] {
              DisplaySettings settings;
              settings.fd = window.slave();
              settings.terminal = true;
              settings.width = 10;
              settings.height = 5;
              settings.row = row;
              settings.column = column;
              return settings;
          }()) {}

    void resize(int columns, int rows) {
        window.resize(static_cast<unsigned short>(columns), static_cast<unsigned short>(rows));
        raise(SIGWINCH);
    }

    ostavel::testing::PtyTerminal window{10, 5};
    Pipe keys;
    // The session catches the resize signal; with no terminal for its keys it leaves the rest.
    TerminalSession session{keys.read_end};
    TerminalDisplay display;
};

// Reading where the cursor is changes nothing; the new size of a resized window counts from the
// next write, move or clear on.
TEST(TerminalDisplay, AResizeIsTakenOnByTheNextWriteNotByLookingAtTheScreen) {
    WindowScreen screen;
    auto& display = screen.display;
    screen.resize(6, 3);
    EXPECT_EQ(display.width(), 10);
    EXPECT_EQ(display.height(), 5);
    EXPECT_EQ(display.row(), 5);
    display.write("a");
    EXPECT_EQ(display.width(), 6);
    EXPECT_EQ(display.height(), 3);
    EXPECT_EQ(display.row(), 3);
    EXPECT_EQ(display.column(), 2);
}

struct ResizeCase {
    const char* name;
    // The cursor before: its column on the bottom row of a 10 by 5 window, or on the row above.
    int column;
    bool bottom_row;
    int columns, rows;
    // Where the display takes the cursor to stand after the resize, when the terminal does not
    // say: as a terminal that reflows its rows has put it.
    int new_column, new_row;
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
    *out << c.name;
}

class ResizedWindow : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizedWindow, PutsTheCursorWhereTheReflowOfItsRowDoes) {
    const auto& c = GetParam();
    WindowScreen screen{c.bottom_row ? 5 : 4, c.column};
    auto& display = screen.display;
    screen.resize(c.columns, c.rows);
    display.catch_up();
    EXPECT_EQ(display.width(), c.columns);
    EXPECT_EQ(display.column(), c.new_column);
    EXPECT_EQ(display.row(), c.new_row);
}

INSTANTIATE_TEST_SUITE_P(Table, ResizedWindow,
                         ::testing::Values(
                             // Past the new width: the row runs on over the next.
                             ResizeCase{"NarrowerPastTheCursor", 8, false, 6, 5, 2, 5},
                             // The row's overflow scrolls the bottom row up.
                             ResizeCase{"NarrowerOnTheBottomRow", 8, true, 6, 5, 2, 5},
                             ResizeCase{"NarrowerAndShorter", 8, true, 4, 3, 4, 3},
                             ResizeCase{"NarrowerBeforeTheCursor", 3, false, 6, 5, 3, 4},
                             // The game ended every row it filled: no row joins another.
                             ResizeCase{"Wider", 8, false, 20, 5, 8, 4},
                             ResizeCase{"Taller", 8, true, 10, 9, 8, 5}),
                         [](const auto& info) { return info.param.name; });

// When the terminal says where its cursor is after a resize, the display takes it at its word;
// a terminal that once says nothing is not asked again.
TEST(TerminalDisplay, AResizedWindowIsAskedWhereItsCursorIs) {
    WindowScreen screen;
    auto& display = screen.display;
    std::vector<std::optional<CursorPosition>> answers{CursorPosition{2, 7}, std::nullopt};
    int asked = 0;
    display.locate_cursor_with([&]() -> std::optional<CursorPosition> {
        return answers[static_cast<std::size_t>(asked++)];
    });
    for (const int columns : {8, 6, 4}) {
        screen.resize(columns, 5);
        display.catch_up();
    }
    EXPECT_EQ(asked, 2);
    // The first answer, column 7 of row 2; then, unanswered, the reflow of that row from 8
    // columns to 6 (column 1 of row 3), and no question from 6 to 4.
    EXPECT_EQ(display.column(), 1);
    EXPECT_EQ(display.row(), 3);
}

// --- Clock ---

// Takes the input as it comes and gives up the watch at the first byte of a full stop, so the
// clock alone is left to keep the pause's length.
class CountingWatch final : public PauseWatch {
public:
    explicit CountingWatch(Pipe& input) : input_(input) {}
    void watch_until(MonotonicTime deadline) override {
        do {
            ++looks;
            taken += input_.take();
            if (taken.ends_with('.'))
                return;
        } while (wait_for_input(input_.read_end, deadline));
    }
    int looks = 0;
    std::string taken;

private:
    Pipe& input_;
};

TEST(SystemClock, AWaitLastsItsLengthWhateverInputComes) {
    Pipe input;
    CountingWatch watch{input};
    SystemClock clock{&watch};
    input.put("early");
    // The keys come a tenth into the wait; the wait is long enough that a busy machine still
    // runs the typist inside it.
    std::thread typist([&] {
        std::this_thread::sleep_for(30ms);
        input.put("late");
    });
    const auto start = std::chrono::steady_clock::now();
    clock.wait(300ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    typist.join();
    EXPECT_GE(elapsed, 300ms);
    // Looked at the start and when the keys came.
    EXPECT_EQ(watch.taken, "earlylate");
    EXPECT_GE(watch.looks, 2);
}

TEST(SystemClock, AWaitLastsItsLengthWhenTheWatchGivesUpEarly) {
    Pipe input;
    CountingWatch watch{input};
    SystemClock clock{&watch};
    input.put("stop.");
    const auto start = std::chrono::steady_clock::now();
    clock.wait(50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(watch.taken, "stop.");
}

// The clock keeps the game's own time (see PauseTimeline), and takes the keyboard's waits for the
// player as the ends of it: a note's pause begun late after a stall ends its length after the
// note began, and after a key the next note starts afresh.
TEST(SystemClock, KeepsTheGamesTimeUntilTheKeyboardWaitsForThePlayer) {
    Pipe input;
    TerminalKeyboard keyboard{input.read_end, true, 127};
    SystemClock clock{nullptr, &keyboard.waits_for_keys()};
    const MonotonicTime started = clock.game_time();
    std::this_thread::sleep_for(30ms); // the machine gives the game no time
    clock.wait(50ms);
    EXPECT_EQ(clock.game_time() - started, 50ms);
    std::thread typist([&] {
        std::this_thread::sleep_for(20ms);
        input.put("k");
    });
    EXPECT_TRUE(keyboard.read_key());
    typist.join();
    const MonotonicTime typed = monotonic_now();
    EXPECT_GE(clock.game_time(), typed);
}

TEST(SystemClock, AWaitWithNothingToWatchSleepsItsLength) {
    SystemClock clock;
    const auto start = std::chrono::steady_clock::now();
    clock.wait(20ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

// Interrupts one thread's system calls with a signal every few milliseconds while it lives
// (the handler does nothing and asks for no restart, so each call ends with EINTR).
class SignalStorm {
public:
    explicit SignalStorm(pthread_t target) : target_(target) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &before_);
        sender_ = std::thread([this] {
            while (!done_) {
                pthread_kill(target_, SIGUSR1);
                ++sent;
                std::this_thread::sleep_for(3ms);
            }
        });
    }
    ~SignalStorm() {
        done_ = true;
        sender_.join();
        sigaction(SIGUSR1, &before_, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    std::atomic<int> sent = 0;

private:
    pthread_t target_;
    struct sigaction before_ {};
    std::atomic<bool> done_ = false;
    std::thread sender_;
};

struct TimedWait {
    const char* name;
    // Waits 100 ms from `start` in its own way; true when it saw input.
    bool (*wait)(int fd, MonotonicTime deadline);
    bool signalled;
    // Input put in the pipe this long after the start, if any.
    std::optional<std::chrono::milliseconds> input_at;
    bool sees_input;
};

void PrintTo(const TimedWait& c, std::ostream* out) {
    *out << c.name;
}

bool waiting_for_input(int fd, MonotonicTime deadline) {
    return wait_for_input(fd, deadline);
}
bool sleeping(int, MonotonicTime deadline) {
    sleep_until(deadline);
    return false;
}

class ClockWaits : public ::testing::TestWithParam<TimedWait> {};

// A wait ends at its deadline and not before, however many signals cut into it; a wait for
// input ends early only for input.
TEST_P(ClockWaits, EndAtTheirDeadlineWhateverSignalsCome) {
    const auto& c = GetParam();
    Pipe input;
    std::optional<SignalStorm> storm;
    if (c.signalled)
        storm.emplace(pthread_self());
    std::thread typist;
    const auto start = monotonic_now();
    const auto deadline = start + 100ms;
    if (c.input_at)
        typist = std::thread([&] {
            sleep_until(start + *c.input_at);
            input.put("k");
        });
    const bool saw_input = c.wait(input.read_end, deadline);
    const auto ended = monotonic_now();
    if (typist.joinable())
        typist.join();
    const int signals = storm ? storm->sent.load() : 0;
    storm.reset();
    EXPECT_EQ(saw_input, c.sees_input);
    EXPECT_GE(ended, c.sees_input ? start + *c.input_at : deadline);
    if (c.signalled) {
        EXPECT_GE(signals, 2) << "the wait was not interrupted";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClockWaits,
    ::testing::Values(
        TimedWait{"ForInputWithNoneComing", waiting_for_input, false, std::nullopt, false},
        TimedWait{"ForInputThroughSignals", waiting_for_input, true, std::nullopt, false},
        TimedWait{"ForInputThatComesThroughSignals", waiting_for_input, true, 30ms, true},
        TimedWait{"ForInputThatComesAfterTheDeadline", waiting_for_input, false, 150ms, false},
        TimedWait{"SleepingThroughSignals", sleeping, true, std::nullopt, false},
        TimedWait{"SleepingThroughInput", sleeping, false, 30ms, false}),
    [](const auto& info) { return info.param.name; });

TEST(ClockWaits, AWaitForInputEndsWhenTheInputComesNotAtItsDeadline) {
    Pipe input;
    std::thread typist([&] {
        std::this_thread::sleep_for(20ms);
        input.put("k");
    });
    const auto start = monotonic_now();
    EXPECT_TRUE(wait_for_input(input.read_end, start + 10s));
    typist.join();
    // Far short of the deadline even on a machine that is busy.
    EXPECT_LT(monotonic_now() - start, 5s);
}

// A resize or a continue that comes just after the wait has looked at what signals noted, and
// just before it begins to wait, still ends it: the signal waits for the wait itself, which lets
// it through. Here the look raises SIGWINCH itself, the moment after it looked.
TEST(ClockWaits, ASignalBetweenTheLookAndTheWaitEndsTheWait) {
    struct sigaction noting {
    }, before{};
    noting.sa_handler = [](int) {};
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &noting, &before);
    Pipe input;
    int looks = 0;
    const auto start = monotonic_now();
    const bool saw_input = wait_for_input(input.read_end, start + 5s, [&] {
        ++looks;
        if (looks == 1)
            raise(SIGWINCH);
        return looks > 1;
    });
    const auto took = monotonic_now() - start;
    sigaction(SIGWINCH, &before, nullptr);
    EXPECT_FALSE(saw_input);
    EXPECT_EQ(looks, 2) << "the signal was not looked at";
    EXPECT_LT(took, 4s) << "the wait slept through the signal to its deadline";
}

TEST(ClockWaits, ADeadlinePastAtTheStartEndsTheWaitAtOnce) {
    Pipe input;
    const auto start = monotonic_now();
    EXPECT_FALSE(wait_for_input(input.read_end, start - 1s));
    input.put("k");
    EXPECT_TRUE(wait_for_input(input.read_end, start - 1s));
    sleep_until(start - 1s);
    EXPECT_LT(monotonic_now() - start, 5s);
}

TEST(ClockWaits, AFullPipeIsWaitedForUntilItIsReadFrom) {
    Pipe output;
    fcntl(output.write_end, F_SETFL, fcntl(output.write_end, F_GETFL) | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (::write(output.write_end, chunk.data(), chunk.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    std::atomic<bool> drained = false;
    std::thread reader([&] {
        std::this_thread::sleep_for(50ms);
        drained = true;
        output.take();
    });
    {
        const SignalStorm storm{pthread_self()};
        wait_until_writable(output.write_end);
    }
    EXPECT_TRUE(drained);
    reader.join();
    EXPECT_GT(::write(output.write_end, "y", 1), 0);
}

// --- Writes ---

TEST(WriteAll, WritesEveryByteAndSaysNothing) {
    Pipe output;
    EXPECT_FALSE(write_all(output.write_end, "every byte").has_value());
    EXPECT_EQ(output.take(), "every byte");
}

TEST(WriteAll, SaysWhyAClosedDescriptorTakesNothing) {
    const auto error = write_all(-1, "lost");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EBADF);
    EXPECT_EQ(error->text(), "Bad file descriptor");
}

TEST(WriteAll, SaysWhenThePipesReaderHasGone) {
    // Ignored, SIGPIPE leaves the write to say so (write_screen then ends as SIGPIPE does).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ::close(ends[0]);
    const auto error = write_all(ends[1], "nobody reads this");
    ::close(ends[1]);
    sigaction(SIGPIPE, &before, nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EPIPE);
    EXPECT_EQ(error->text(), "Broken pipe");
}

TEST(ClockWaits, ThePortableBuildUsesThePortableWaits) {
    if (!OSTAVEL_PORTABLE_POSIX_BUILD)
        GTEST_SKIP() << "this build takes the waits this system has: " << clock_waits();
    EXPECT_EQ(clock_waits(), "select and nanosleep");
}

TEST(SystemClock, WallClockSeconds) {
    SystemClock clock;
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    const auto seconds = clock.seconds_since_epoch();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, before + 1);
}

} // namespace
} // namespace ostavel::devices
