// The real game in a terminal window as a player has one: tmux, on a server of the test's own,
// whose window reflows its rows when it is resized (as most terminal windows do) and answers
// where its cursor is; and an interactive bash in it, that stops the game and brings it back with
// `fg`. What is checked is the screen tmux shows, row by row.
//
// The game's path comes from the environment (OSTAVEL_BINARY), which CTest sets.
#include "testing/game_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using ostavel::testing::game_path;

// Runs a program found on the PATH with `arguments`; its standard output, or nothing when it
// could not run or failed.
std::optional<std::string> run(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        output.append(chunk, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// A window of `columns` by `rows` running `command` (through sh), on a tmux server of its own
// whose socket is in a folder of its own; both go with it.
class TmuxWindow {
public:
    TmuxWindow(int columns, int rows, const std::string& command) {
        std::string folder = "/tmp/ostavel-tmux-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr)
            throw std::runtime_error("no folder for tmux's socket");
        folder_ = folder;
        socket_ = folder_ + "/socket";
        if (!tmux({"-f", "/dev/null", "new-session", "-d", "-s", "game", "-x",
                   std::to_string(columns), "-y", std::to_string(rows), command}))
            throw std::runtime_error("tmux did not start");
    }
    ~TmuxWindow() {
        tmux({"kill-server"});
        unlink(socket_.c_str());
        rmdir(folder_.c_str());
    }
    TmuxWindow(const TmuxWindow&) = delete;
    TmuxWindow& operator=(const TmuxWindow&) = delete;

    // Types the characters as they stand.
    void type(const std::string& text) const { tmux({"send-keys", "-t", "game", "-l", text}); }
    // Presses keys by tmux's names for them: Enter, BSpace.
    void press(const std::string& key) const { tmux({"send-keys", "-t", "game", key}); }
    void resize(int columns, int rows) const {
        tmux({"resize-window", "-t", "game", "-x", std::to_string(columns), "-y",
              std::to_string(rows)});
    }

    // The rows of the window as it shows them, without their trailing blanks.
    std::vector<std::string> rows() const {
        std::vector<std::string> rows;
        std::istringstream lines(tmux({"capture-pane", "-p", "-t", "game"}).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            line.erase(line.find_last_not_of(' ') + 1);
            rows.push_back(line);
        }
        return rows;
    }
    std::string screen() const {
        std::string text;
        for (const auto& row : rows())
            text += row + "\n";
        return text;
    }

    // Whether a row shows `text` (but for its trailing blanks) within the patience.
    bool wait_for(std::string text, std::chrono::milliseconds patience = 10s) const {
        text.erase(text.find_last_not_of(' ') + 1);
        return wait_until(
            [&](const std::vector<std::string>& rows) {
                for (const auto& row : rows)
                    if (row.find(text) != std::string::npos)
                        return true;
                return false;
            },
            patience);
    }
    // Whether the last row that shows anything is `text` within the patience.
    bool wait_for_last_row(const std::string& text,
                           std::chrono::milliseconds patience = 10s) const {
        return wait_until(
            [&](const std::vector<std::string>& rows) { return last_row(rows) == text; }, patience);
    }

    // Whether the cursor stands in `column` (counted from 1) within the patience.
    bool wait_for_cursor_column(int column, std::chrono::milliseconds patience = 10s) const {
        return wait_until(
            [&](const std::vector<std::string>&) {
                const auto x = tmux({"display-message", "-p", "-t", "game", "#{cursor_x}"});
                return x && std::atoi(x->c_str()) + 1 == column;
            },
            patience);
    }

    static std::string last_row(const std::vector<std::string>& rows) {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            if (!row->empty())
                return *row;
        return "";
    }

private:
    std::optional<std::string> tmux(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"tmux", "-S", socket_});
        return run(arguments);
    }

    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& shown,
                    std::chrono::milliseconds patience) const {
        const auto deadline = Clock::now() + patience;
        while (!shown(rows())) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::string folder_;
    std::string socket_;
};

class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (game_path().empty())
            GTEST_SKIP() << "OSTAVEL_BINARY is not set";
        if (!run({"tmux", "-V"}))
            GTEST_SKIP() << "no tmux (scripts/install-build-deps --tests installs it)";
    }
};

constexpr std::string_view title_prompt = "Select: 1.Start New Game/2.Credits/3.Close  ";

struct Narrowing {
    const char* name;
    int columns, rows;
    // The questions on the way, each with its answer, and the question the window is narrowed
    // at.
    std::vector<std::pair<std::string, std::string>> way;
    std::string question;
    int narrower_columns, narrower_rows;
    // Shown once 2 answers the question.
    std::string answered;
};

void PrintTo(const Narrowing& c, std::ostream* out) {
    *out << c.name;
}

class ANarrowedWindow : public TerminalWindow, public ::testing::WithParamInterface<Narrowing> {};

// Narrowed while the game asks, the window reflows the question's row over two (the cursor
// stood past the new width): the answer typed next is still the answer to that question.
TEST_P(ANarrowedWindow, KeepsTheAnswerToTheQuestion) {
    const auto& c = GetParam();
    TmuxWindow window{c.columns, c.rows, "exec '" + game_path() + "'"};
    for (const auto& [question, answer] : c.way) {
        ASSERT_TRUE(window.wait_for(question)) << window.screen();
        window.type(answer);
        window.press("Enter");
    }
    ASSERT_TRUE(window.wait_for(c.question)) << window.screen();
    window.resize(c.narrower_columns, c.narrower_rows);
    // tmux has reflowed the question's row once its cursor stands after the question's end on
    // the row below.
    const int column = static_cast<int>(c.question.size()) % c.narrower_columns + 1;
    ASSERT_TRUE(window.wait_for_cursor_column(column)) << window.screen();
    window.type("2");
    window.press("Enter");
    EXPECT_TRUE(window.wait_for(c.answered)) << window.screen();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ANarrowedWindow,
    ::testing::Values(
        Narrowing{"TheTitleFrom80To40Columns",
                  80,
                  25,
                  {},
                  std::string(title_prompt),
                  40,
                  12,
                  "Long live the Lanterns!"},
        Narrowing{"TheLivingAreaFrom132To80Columns",
                  132,
                  43,
                  {{std::string(title_prompt), "1"},
                   {"What is your name? ", "Tam"},
                   {"1.School/2.To the Weaving/3.To the Glide Ship", "3"},
                   {"1.Travel/2.Go Back?", "1"},
                   {"1.Travel to your home Lattice Tree/2.Walk to the Plaza", "2"},
                   {"3.To the living area", "3"},
                   {"What was their name again...?", "Ada"}},
                  "Where do you go? 1.To your friend's house/2.To the festival/3.To the main "
                  "Plaza  ",
                  80,
                  25,
                  "There is a large festival going on."}),
    [](const auto& info) { return info.param.name; });

// The game's pid, which the command that starts it writes to a file.
class PidFile {
public:
    PidFile() {
        std::string name = "/tmp/ostavel-pid-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0)
            throw std::runtime_error("no file for the pid");
        close(fd);
        path = name;
    }
    ~PidFile() { unlink(path.c_str()); }
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    pid_t read() const {
        std::ifstream in(path);
        pid_t pid = -1;
        in >> pid;
        return pid;
    }

    std::string path;
};

class StoppedInAShell : public TerminalWindow, public ::testing::WithParamInterface<int> {};

// Stopped from outside in an interactive bash and brought back with `fg`, the game shows its
// question again with the entry typed so far, after bash's lines: what the screen shows is what
// the game took, a Backspace erases where it shows, and the marker of a bad answer stands under
// its character.
TEST_P(StoppedInAShell, ShowsTheQuestionAndTheEntryAgainAfterFg) {
    const int stop = GetParam();
    const PidFile pid_file;
    TmuxWindow window{80, 25,
                      "exec env -i PATH=/usr/bin:/bin TERM=screen LC_ALL=C.UTF-8 "
                      "PS1='$ ' bash --norc --noprofile -i"};
    ASSERT_TRUE(window.wait_for_last_row("$")) << window.screen();
    window.type("sh -c 'echo $$ >" + pid_file.path + "; exec \"$0\"' '" + game_path() + "'");
    window.press("Enter");
    ASSERT_TRUE(window.wait_for_last_row(std::string(title_prompt.substr(0, 42))))
        << window.screen();
    window.type("1");
    ASSERT_TRUE(window.wait_for_last_row(std::string(title_prompt) + "1")) << window.screen();
    const pid_t game = pid_file.read();
    ASSERT_GT(game, 0);
    kill(game, stop);
    ASSERT_TRUE(window.wait_for("Stopped")) << window.screen();
    ASSERT_TRUE(window.wait_for_last_row("$")) << window.screen();
    window.type("fg");
    window.press("Enter");
    // The 1 is taken back, and 2 and 5 typed, and the 5 taken back again.
    ASSERT_TRUE(window.wait_for_last_row(std::string(title_prompt) + "1")) << window.screen();
    window.press("BSpace");
    window.type("25");
    window.press("BSpace");
    ASSERT_TRUE(window.wait_for_last_row(std::string(title_prompt) + "2")) << window.screen();
    // The x stands in column 46; the marker's corner under it, the message to its left.
    window.type("x");
    window.press("Enter");
    ASSERT_TRUE(window.wait_for("[Invalid character]")) << window.screen();
    const auto rows = window.rows();
    const auto entry = std::find(rows.begin(), rows.end(), std::string(title_prompt) + "2x");
    ASSERT_NE(entry, rows.end()) << window.screen();
    ASSERT_NE(entry + 1, rows.end()) << window.screen();
    EXPECT_EQ(*(entry + 1), std::string(24, ' ') + "[Invalid character]\u2500\u2500\u2518")
        << window.screen();
    ASSERT_TRUE(window.wait_for_last_row(std::string(title_prompt.substr(0, 42))))
        << window.screen();
    window.type("3");
    window.press("Enter");
    ASSERT_TRUE(window.wait_for("Linking out...")) << window.screen();
    window.type("k");
    EXPECT_TRUE(window.wait_for_last_row("$")) << window.screen();
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedInAShell, ::testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& info) {
                             return std::string(info.param == SIGTSTP ? "TSTP" : "STOP");
                         });

} // namespace
