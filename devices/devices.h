#pragma once

// The four devices the console runtime stands on. The game was made for a DOS PC (its text
// screen, the BIOS keyboard, the PC speaker and the interval timer); each interface keeps the
// behaviour the runtime expects of that device, and each has a real and a simulated twin.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostavel::devices {

// The key codes of the DOS keyboard that the line editor acts on.
namespace key {
inline constexpr std::uint8_t extended = 0; // the scan code follows
inline constexpr std::uint8_t ctrl_c = 3;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t escape = 27;
} // namespace key

// DOS scan codes of the extended keys a terminal can send. The line editor acts on Left and
// Right only; the others are delivered as the DOS keyboard would and then ignored.
namespace scan {
inline constexpr std::uint8_t f1 = 59; // F1 to F10 follow on
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
// Every other sequence: Alt keys, keys with modifiers, mouse reports. No DOS key has it.
inline constexpr std::uint8_t unmapped = 255;
} // namespace scan

// Key codes as the DOS keyboard delivers them: printable ASCII as itself, Enter 13, Backspace 8,
// Esc 27, Ctrl-C 3; an extended key arrives as 0 followed by its scan code on the next read
// (Left arrow 75, Right arrow 77).
class Keyboard {
public:
    virtual ~Keyboard() = default;

    // Whether a key waits to be read, without waiting and without removing it.
    virtual bool key_available() = 0;
    // Blocks until a key waits; false when the input has ended instead.
    virtual bool wait_for_key() = 0;
    // Removes and returns the next key code, waiting for one; nothing once the input has ended.
    virtual std::optional<std::uint8_t> read_key() = 0;
    // Whether a person types the keys. Keys waiting on a keyboard are stray type-ahead and may
    // be thrown away; the keys of a script (a pipe or a file) are all meant for the game.
    virtual bool typed_by_hand() const = 0;
};

// The text screen with the DOS cursor rules: a character written in the last column moves the
// cursor to column 1 of the next row, a line end ('\n') moves it to column 1 of the next row, and
// the bottom row scrolls. Columns and rows count from 1.
class Display {
public:
    virtual ~Display() = default;

    // Writes code page 437 bytes at the cursor; they are on the screen when this returns.
    virtual void write(std::string_view bytes) = 0;
    virtual int column() const = 0;
    virtual int row() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // A position off the screen is ignored.
    virtual void move_cursor(int column, int row) = 0;
    // Blanks from the cursor to the end of its row; the cursor stays where it is.
    virtual void clear_to_end_of_line() = 0;
    // One line for the person at the console that is not part of the game's screen (it goes to
    // standard error on a terminal).
    virtual void notice(std::string_view line) = 0;
};

// The PC speaker driven by the interval timer's channel 2.
class Speaker {
public:
    virtual ~Speaker() = default;

    // Sounds a square wave of the pitch the timer makes of `hertz` (19 Hz and above), until
    // silence() or the next sound(); a change of pitch has no gap.
    virtual void sound(std::int16_t hertz) = 0;
    virtual void silence() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Returns after `length`; keys typed meanwhile wait in the keyboard.
    virtual void wait(std::chrono::milliseconds length) = 0;
    // Wall-clock time in whole seconds since 1 January 1970.
    virtual std::int64_t seconds_since_epoch() = 0;
};

struct Devices {
    Keyboard& keyboard;
    Display& display;
    Speaker& speaker;
    Clock& clock;
};

// The interval timer counts down from 1193181 / f (integer division), so the pitch heard is the
// input clock divided by that whole divisor.
inline constexpr std::uint32_t timer_input_hertz = 1193181;

// The lowest pitch the timer makes: its divisor must fit in 16 bits.
inline constexpr std::int16_t lowest_timer_hertz = 19;

constexpr std::uint32_t timer_divisor(std::int16_t hertz) {
    return timer_input_hertz / static_cast<std::uint32_t>(hertz);
}

constexpr double timer_pitch(std::int16_t hertz) {
    return static_cast<double>(timer_input_hertz) / static_cast<double>(timer_divisor(hertz));
}

} // namespace ostavel::devices
