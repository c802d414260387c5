/*
 * Plays the whole game on simulated devices and stops it when it goes on too long without taking a
 * key. Each device wrapper reports to one shared Watch before it passes the call on, so a call
 * that breaks a limit throws and never reaches the simulated device. A key read ends the stretch
 * being measured and starts the next from zero.
 */
#include "testing/watched_game.h"

#include "game/shell.h"

#include <algorithm>

namespace ostavel::testing {

void Watch::count(std::chrono::milliseconds waited, std::size_t written) {
    current_.waited += waited;
    current_.bytes_written += written;
    ++current_.device_calls;
    // The maxima are raised before the limits are checked, so the stretch that throws is counted
    // in them too.
    longest_.waited = std::max(longest_.waited, current_.waited);
    longest_.bytes_written = std::max(longest_.bytes_written, current_.bytes_written);
    longest_.device_calls = std::max(longest_.device_calls, current_.device_calls);
    // Reaching a limit exactly is allowed; only going past it throws.
    if (current_.waited > stretch_limit.waited)
        throw GameStalled{"paused " + std::to_string(current_.waited.count()) +
                          " ms without taking a key"};
    if (current_.bytes_written > stretch_limit.bytes_written)
        throw GameStalled{"wrote " + std::to_string(current_.bytes_written) +
                          " bytes without taking a key"};
    if (current_.device_calls > stretch_limit.device_calls)
        throw GameStalled{"made " + std::to_string(current_.device_calls) +
                          " device calls without taking a key"};
}

void Watch::key_taken() {
    // Only the running stretch is cleared; longest_ keeps its maxima.
    current_ = {};
}

bool WatchedGame::Keyboard::key_available() {
    watch_.count();
    return keys_.key_available();
}

bool WatchedGame::Keyboard::wait_for_key() {
    watch_.count();
    return keys_.wait_for_key();
}

std::optional<std::uint8_t> WatchedGame::Keyboard::read_key() {
    watch_.count();
    auto code = keys_.read_key();
    // A read that finds no key leaves the stretch running, so polling in a loop still reaches the
    // call limit.
    if (code)
        watch_.key_taken();
    return code;
}

namespace {

// DEL is among the characters the editor echoes, as the DOS keyboard could type it.
bool screen_character(std::uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7F) || byte == '\n' || byte == 0xC0 || byte == 0xC4 ||
           byte == 0xD9;
}

} // namespace

void WatchedGame::Display::write(std::string_view bytes) {
    watch_.count({}, bytes.size());
    for (const char c : bytes) {
        // Only the first stray byte is kept, and the text is still written unchanged. A tab or a
        // carriage return counts as stray.
        if (!stray_byte_ && !screen_character(static_cast<std::uint8_t>(c)))
            stray_byte_ = static_cast<std::uint8_t>(c);
    }
    screen_.write(bytes);
}

void WatchedGame::Display::move_cursor(int column, int row) {
    watch_.count();
    screen_.move_cursor(column, row);
}

void WatchedGame::Display::clear_to_end_of_line() {
    watch_.count();
    screen_.clear_to_end_of_line();
}

void WatchedGame::Display::notice(std::string_view line) {
    watch_.count({}, line.size());
    screen_.notice(line);
}

void WatchedGame::Speaker::sound(std::int16_t hertz) {
    watch_.count();
    speaker_.sound(hertz);
}

void WatchedGame::Speaker::silence() {
    watch_.count();
    speaker_.silence();
}

void WatchedGame::Clock::wait(std::chrono::milliseconds length) {
    // Counted before waiting, so a pause that is too long throws at once.
    watch_.count(length);
    clock_.wait(length);
}

std::int64_t WatchedGame::Clock::seconds_since_epoch() {
    watch_.count();
    return clock_.seconds_since_epoch();
}

WatchedGame::WatchedGame(std::string_view keys) {
    sim_.keyboard.type(keys);
}

int WatchedGame::play() {
    try {
        runtime::start_console();
        game::title_scene(game_);
    } catch (const devices::ProgramEnd& end) {
        return end.status();
    }
    // A normal end arrives as ProgramEnd, so getting here counts as a failure.
    throw GameStalled{"the title scene returned, and the program never ended"};
}

} // namespace ostavel::testing
