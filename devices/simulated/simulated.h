#pragma once

// The simulated twins of the devices, for tests: keys from a script, a screen model with the DOS
// cursor rules, a virtual clock that a wait advances at once, and a journal of everything the
// game wrote, sounded and waited for, in order, stamped with virtual time.

#include "devices/cursor_model.h"
#include "devices/devices.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ostavel::devices {

// Two-byte key strings for the extended keys, as the keyboard delivers them.
inline const std::string left_arrow{"\0K", 2};
inline const std::string right_arrow{"\0M", 2};
inline const std::string up_arrow{"\0H", 2};
inline const std::string function_key_1{"\0;", 2};

// What happened, in order: lines of text as they were written (a line is cut where a sound or a
// wait fell inside it), and the sounds, waits and notices between them.
class Journal {
public:
    void text(std::string_view bytes);
    void event(std::string entry);
    // The entries so far; a line still being written comes last.
    std::vector<std::string> entries() const;

    std::chrono::milliseconds now{0};

private:
    std::vector<std::string> entries_;
    std::string line_;
    bool line_open_ = false;
};

class ScriptedKeyboard final : public Keyboard {
public:
    // Keys the player types when the game waits for one.
    void type(std::string_view keys);
    // Keys already waiting in the keyboard when the game next looks (typed during a pause).
    void type_ahead(std::string_view keys);
    // A script that is not typed by hand: nothing in it is stray type-ahead.
    void set_typed_by_hand(bool by_hand) { by_hand_ = by_hand; }
    std::size_t keys_left() const { return keys_.size(); }

    bool key_available() override;
    bool wait_for_key() override;
    std::optional<std::uint8_t> read_key() override;
    bool typed_by_hand() const override { return by_hand_; }

private:
    struct Key {
        std::uint8_t code;
        bool waiting;
    };
    std::deque<Key> keys_;
    bool by_hand_ = true;
};

// 80 by 25 cells of code page 437 bytes. A cell that nothing was written to (or that was cleared)
// is empty, so a line keeps the blanks that were written at its end and nothing more. Rows that
// scroll off the top are kept, so a whole game can be read back.
class ScreenModel final : public Display {
public:
    explicit ScreenModel(Journal& journal, int width = 80, int height = 25, int start_row = 1);

    void write(std::string_view bytes) override;
    int column() const override { return cursor_.column(); }
    int row() const override { return cursor_.row(); }
    int width() const override { return cursor_.width(); }
    int height() const override { return cursor_.height(); }
    void move_cursor(int column, int row) override;
    void clear_to_end_of_line() override;
    void notice(std::string_view line) override;

    // Every row written so far, the scrolled-off ones first, down to the last row that holds
    // something or that a line end has left, in UTF-8 (the box-drawing bytes become └ ─ ┘).
    std::vector<std::string> lines() const;
    // The visible rows only, 1 to height, as lines() renders them.
    std::vector<std::string> visible_rows() const;
    std::vector<std::string> notices() const { return notices_; }

private:
    Journal& journal_;
    CursorModel cursor_;
    std::vector<std::string> scrolled_off_;
    std::vector<std::string> rows_;
    std::vector<std::string> notices_;
};

// Logs every change of the speaker in the journal.
class SpeakerLog final : public Speaker {
public:
    explicit SpeakerLog(Journal& journal) : journal_(journal) {}

    void sound(std::int16_t hertz) override;
    void silence() override;

    // The speaker's changes with their virtual times: "440 Hz @0ms", "off @100ms".
    std::vector<std::string> changes() const { return changes_; }
    bool sounding() const { return sounding_; }

private:
    Journal& journal_;
    std::vector<std::string> changes_;
    bool sounding_ = false;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Journal& journal) : journal_(journal) {}

    void wait(std::chrono::milliseconds length) override;
    std::int64_t seconds_since_epoch() override { return wall_seconds; }

    std::chrono::milliseconds now() const { return journal_.now; }
    // The wall clock stands still unless a test moves it.
    std::int64_t wall_seconds = 1'700'000'000;

private:
    Journal& journal_;
};

// One set of simulated devices sharing a journal.
struct SimulatedDevices {
    explicit SimulatedDevices(int start_row = 1);

    Devices devices() { return {keyboard, screen, speaker, clock}; }

    Journal journal;
    ScriptedKeyboard keyboard;
    ScreenModel screen;
    SpeakerLog speaker;
    VirtualClock clock;
};

// Code page 437 bytes as UTF-8: the three box-drawing characters the game writes, '?' for any
// other byte above 127.
std::string cp437_to_utf8(std::string_view bytes);

} // namespace ostavel::devices
