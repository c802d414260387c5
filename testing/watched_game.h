#pragma once

// A whole game on the simulated devices under a watch: while it runs the game must keep taking
// keys. Between two keys it may write, sound and pause only as much as a scene does on its own,
// so a loop that no longer reads the keyboard is caught at once instead of running forever, and
// once the keys run out the game must end. Used by the soak and the game's fuzz target.

#include "devices/simulated/simulated.h"
#include "game/game_state.h"
#include "runtime/console.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostavel::testing {

// The game went on too long without taking a key, or its title scene returned.
struct GameStalled {
    std::string reason;
};

// How much the game did between two keys (or after the last one).
struct Stretch {
    std::chrono::milliseconds waited{0};
    std::size_t bytes_written = 0;
    std::size_t device_calls = 0;
};

// The bounds of a stretch, ten times the longest a scene runs without a key (6 s of pauses, 1 KiB
// of text and about 300 device calls).
inline constexpr Stretch stretch_limit{std::chrono::minutes{1}, 16 * 1024, 5'000};

// Counts what the game does between keys and stops it past stretch_limit.
class Watch {
public:
    // One call on a device, with what it waited and what it wrote; throws GameStalled past
    // the limit.
    void count(std::chrono::milliseconds waited = {}, std::size_t written = 0);
    void key_taken();

    // The longest stretch between two keys, each figure on its own.
    const Stretch& longest() const { return longest_; }

private:
    Stretch current_;
    Stretch longest_;
};

class WatchedGame {
public:
    // `keys` are the DOS key codes typed as the game asks for them (as in Transcript).
    explicit WatchedGame(std::string_view keys);
    WatchedGame(const WatchedGame&) = delete;
    WatchedGame& operator=(const WatchedGame&) = delete;

    // Plays from the title until the program ends and returns its exit code; throws GameStalled.
    int play();

    std::vector<std::string> screen() const { return sim_.screen.lines(); }
    // The first byte written that is no character of the game's screen (printable ASCII, the
    // line end and the marker's three box-drawing characters), such as a typed control key
    // echoed raw; nothing when there was none.
    std::optional<std::uint8_t> stray_output() const { return display_.stray_byte(); }
    std::size_t keys_left() const { return sim_.keyboard.keys_left(); }
    const Stretch& longest_stretch() const { return watch_.longest(); }

private:
    class Keyboard final : public devices::Keyboard {
    public:
        Keyboard(devices::Keyboard& keys, Watch& watch) : keys_(keys), watch_(watch) {}
        bool key_available() override;
        bool wait_for_key() override;
        std::optional<std::uint8_t> read_key() override;
        bool typed_by_hand() const override { return keys_.typed_by_hand(); }

    private:
        devices::Keyboard& keys_;
        Watch& watch_;
    };

    class Display final : public devices::Display {
    public:
        Display(devices::Display& screen, Watch& watch) : screen_(screen), watch_(watch) {}
        void write(std::string_view bytes) override;
        int column() const override { return screen_.column(); }
        int row() const override { return screen_.row(); }
        int width() const override { return screen_.width(); }
        int height() const override { return screen_.height(); }
        void move_cursor(int column, int row) override;
        void clear_to_end_of_line() override;
        void notice(std::string_view line) override;
        std::optional<std::uint8_t> stray_byte() const { return stray_byte_; }

    private:
        devices::Display& screen_;
        Watch& watch_;
        std::optional<std::uint8_t> stray_byte_;
    };

    class Speaker final : public devices::Speaker {
    public:
        Speaker(devices::Speaker& speaker, Watch& watch) : speaker_(speaker), watch_(watch) {}
        void sound(std::int16_t hertz) override;
        void silence() override;

    private:
        devices::Speaker& speaker_;
        Watch& watch_;
    };

    class Clock final : public devices::Clock {
    public:
        Clock(devices::Clock& clock, Watch& watch) : clock_(clock), watch_(watch) {}
        void wait(std::chrono::milliseconds length) override;
        std::int64_t seconds_since_epoch() override;

    private:
        devices::Clock& clock_;
        Watch& watch_;
    };

    devices::SimulatedDevices sim_;
    Watch watch_;
    Keyboard keyboard_{sim_.keyboard, watch_};
    Display display_{sim_.screen, watch_};
    Speaker speaker_{sim_.speaker, watch_};
    Clock clock_{sim_.clock, watch_};
    runtime::Session session_{{keyboard_, display_, speaker_, clock_}};
    game::GameState game_;
};

} // namespace ostavel::testing
