/*
 * Replays scripted keys and records output, tones and waits in memory, so that a run can be
 * checked without real devices or real time. The screen, speaker and clock hold references to one
 * Journal, which gives their entries a common order. The clock moves the journal's time forward
 * and the speaker stamps its changes with it, so a tone's length shows as the difference between
 * two stamps.
 */
#include "devices/simulated/simulated.h"

#include "devices/box_characters.h"

#include <algorithm>

namespace ostavel::devices {

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Converted before the comparison because char may be signed: byte 0xC4 would then be -60
        // and pass as ASCII.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80)
            out += c;
        else if (const auto* box = box_character(byte))
            out += box->utf8;
        else
            out += '?';
    }
    return out;
}

void Journal::text(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == '\n') {
            entries_.push_back(cp437_to_utf8(line_));
            line_.clear();
            line_open_ = false;
            continue;
        }
        line_ += c;
        line_open_ = true;
    }
}

// Closes an open line first, so that order is kept: text "ab", an event, then "c\n" give three
// entries, "ab", the event and "c".
void Journal::event(std::string entry) {
    if (line_open_) {
        entries_.push_back(cp437_to_utf8(line_));
        line_.clear();
        line_open_ = false;
    }
    entries_.push_back(std::move(entry));
}

std::vector<std::string> Journal::entries() const {
    // Works on a copy, so asking for the entries does not cut the line still being written.
    auto all = entries_;
    if (line_open_)
        all.push_back(cp437_to_utf8(line_));
    return all;
}

void ScriptedKeyboard::type(std::string_view keys) {
    for (const char c : keys)
        keys_.push_back({static_cast<std::uint8_t>(c), false});
}

void ScriptedKeyboard::type_ahead(std::string_view keys) {
    for (const char c : keys)
        keys_.push_back({static_cast<std::uint8_t>(c), true});
}

bool ScriptedKeyboard::key_available() {
    // Only the front key counts: type-ahead queued behind an unread key that is not waiting stays
    // hidden until that key is read.
    return !keys_.empty() && keys_.front().waiting;
}

bool ScriptedKeyboard::wait_for_key() {
    if (keys_.empty())
        return false;
    // The key stays in the queue, now marked as arrived, so key_available() is true until
    // read_key() takes it.
    keys_.front().waiting = true;
    return true;
}

std::optional<std::uint8_t> ScriptedKeyboard::read_key() {
    if (keys_.empty())
        return std::nullopt;
    const auto code = keys_.front().code;
    keys_.pop_front();
    // The second code of an extended key comes with the first.
    if (code == 0 && !keys_.empty())
        keys_.front().waiting = true;
    return code;
}

namespace {

// A null byte marks a cell as empty, which keeps it distinct from a written blank.
std::string empty_row(int width) {
    return std::string(static_cast<std::size_t>(width), '\0');
}

std::string render(const std::string& row) {
    // Trailing empty cells are dropped and inner ones become blanks: 'A', empty, 'B', ' ', empty
    // renders as "A B " with its written blank kept.
    const auto end = row.find_last_not_of('\0');
    if (end == std::string::npos)
        return {};
    auto shown = row.substr(0, end + 1);
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    return cp437_to_utf8(shown);
}

} // namespace

ScreenModel::ScreenModel(Journal& journal, int width, int height, int start_row)
    : journal_(journal), cursor_(width, height, start_row),
      rows_(static_cast<std::size_t>(height), empty_row(width)) {}

void ScreenModel::write(std::string_view bytes) {
    journal_.text(bytes);
    for (const char c : bytes) {
        // The cell is filled before the cursor advances, as the byte belongs where the cursor
        // stands now. Positions count from 1, indexes from 0.
        if (c != '\n' && c != '\r')
            rows_[static_cast<std::size_t>(row() - 1)][static_cast<std::size_t>(column() - 1)] = c;
        if (cursor_.advance(static_cast<std::uint8_t>(c)) == CursorModel::Step::scrolled) {
            // The top row is rendered before it is erased, and the empty row added below keeps
            // rows_ at the screen's height.
            scrolled_off_.push_back(render(rows_.front()));
            rows_.erase(rows_.begin());
            rows_.push_back(empty_row(width()));
        }
    }
}

void ScreenModel::move_cursor(int column, int row) {
    cursor_.move_to(column, row);
}

void ScreenModel::clear_to_end_of_line() {
    auto& cells = rows_[static_cast<std::size_t>(row() - 1)];
    std::fill(cells.begin() + (column() - 1), cells.end(), '\0');
}

void ScreenModel::notice(std::string_view line) {
    notices_.emplace_back(line);
    journal_.event("[notice: " + std::string(line) + "]");
}

std::vector<std::string> ScreenModel::visible_rows() const {
    std::vector<std::string> shown;
    for (const auto& cells : rows_)
        shown.push_back(render(cells));
    return shown;
}

std::vector<std::string> ScreenModel::lines() const {
    auto all = scrolled_off_;
    const auto visible = visible_rows();
    // Down to the cursor's row, which counts only once something stands on it.
    auto last = static_cast<std::size_t>(row() - 1);
    // With the cursor on an empty row 3 and nothing below, last stays 2 and two rows are returned;
    // text on row 3 makes it 3, and text on row 10 makes it 10, blank rows between included.
    for (std::size_t r = last; r < visible.size(); ++r) {
        if (!visible[r].empty())
            last = r + 1;
    }
    all.insert(all.end(), visible.begin(), visible.begin() + static_cast<std::ptrdiff_t>(last));
    return all;
}

void SpeakerLog::sound(std::int16_t hertz) {
    journal_.event("[tone " + std::to_string(hertz) + " Hz]");
    changes_.push_back(std::to_string(hertz) + " Hz @" + std::to_string(journal_.now.count()) +
                       "ms");
    sounding_ = true;
}

void SpeakerLog::silence() {
    journal_.event("[quiet]");
    // The journal notes every call, but changes_ gets an "off" only when a tone was sounding, so
    // repeated silences add nothing there.
    if (sounding_)
        changes_.push_back("off @" + std::to_string(journal_.now.count()) + "ms");
    sounding_ = false;
}

void VirtualClock::wait(std::chrono::milliseconds length) {
    journal_.event("[pause " + std::to_string(length.count()) + " ms]");
    journal_.now += length;
}

// The journal is declared before the members that take a reference to it, so it is constructed
// first and destroyed last; keep that order.
SimulatedDevices::SimulatedDevices(int start_row)
    : screen(journal, 80, 25, start_row), speaker(journal), clock(journal) {}

} // namespace ostavel::devices
