#include "runtime/input.h"

#include "runtime/console.h"
#include "runtime/sound.h"

#include <cstddef>
#include <string>

namespace ostavel::runtime {

namespace {

namespace key = devices::key;
namespace scan = devices::scan;

// The input ended at a prompt: no key will ever come, so the game cannot go on.
[[noreturn]] void input_ended() {
    show_line("");
    release_devices();
    session().devices.display.notice("ostavel: the input ended before the game did");
    throw devices::ProgramEnd::with_status(1);
}

std::uint8_t next_key() {
    const auto code = session().devices.keyboard.read_key();
    if (!code)
        input_ended();
    return *code;
}

[[noreturn]] void interrupted() {
    tone(1000);
    show_line("<Ctrl-C>");
    pause(100);
    interrupt_exit(1);
}

// The entry being typed; its characters are on the screen from the cursor's column at the start.
struct Entry {
    Text line;
    // Begun on the bottom row, it runs on as the screen scrolls under it; begun higher up, it may
    // not leave its row.
    bool runs_on = false;
};

// Erases the last character typed, from the entry and from the screen. On the bottom row a long
// entry goes on at the start of the next line, so the character may stand at the end of the row
// above.
void erase_last(Entry& entry) {
    if (entry.line.length() == 0)
        return;
    auto& display = session().devices.display;
    if (display.column() > 1)
        display.move_cursor(display.column() - 1, display.row());
    else
        display.move_cursor(display.width(), display.row() - 1);
    display.clear_to_end_of_line();
    entry.line = entry.line.substring(0, entry.line.length() - 2);
}

enum class Echo { on_row, left_row };

Echo type_character(Entry& entry, char c) {
    // Past 256 characters a joined text can hold no more, so the key is not taken.
    if (entry.line.length() >= Text::join_limit)
        return Echo::on_row;
    entry.line = entry.line.joined(std::string_view{&c, 1});
    auto& display = session().devices.display;
    // The row the echo leaves is the one the cursor stands on now: a window resized since the
    // entry began may have moved the rows under it, which is no reason to give the entry up.
    const int row = display.row();
    display.write(std::string_view{&c, 1});
    return entry.runs_on || display.row() == row ? Echo::on_row : Echo::left_row;
}

} // namespace

bool entry_escaped() {
    return session().entry_escaped;
}

Text read_line() {
    auto& s = session();
    s.entry_escaped = false;
    Entry entry{Text{}, s.devices.display.row() == s.devices.display.height()};
    for (;;) {
        const auto code = next_key();
        Echo echo = Echo::on_row;
        switch (code) {
            case key::extended: {
                const auto scan_code = next_key();
                if (scan_code == scan::left)
                    erase_last(entry);
                const int count = entry.line.length();
                if (scan_code == scan::right && count < s.remembered_entry.length())
                    echo = type_character(entry, s.remembered_entry.view()[count]);
                break;
            }
            case key::ctrl_c:
                interrupted();
            case key::backspace:
                erase_last(entry);
                break;
            case key::enter:
                show_line("");
                if (entry.line.length() > 0)
                    s.remembered_entry = entry.line;
                return entry.line;
            case key::escape:
                while (entry.line.length() > 0)
                    erase_last(entry);
                s.entry_escaped = true;
                show_line("");
                return {};
            default:
                if (code >= 32 && code <= 127)
                    echo = type_character(entry, static_cast<char>(code));
        }
        // The echo ran off the entry's row: the entry is given up, with no line end.
        if (echo == Echo::left_row)
            return {};
    }
}

Text ask_text(const Text& prompt) {
    show(prompt);
    return read_line();
}

std::int16_t ask_number(const Text& prompt) {
    auto& display = session().devices.display;
    for (;;) {
        const int start_column = display.column() - 1;
        show(prompt);
        const Text entry = read_line();
        if (entry_escaped())
            return 0;
        const auto parsed = parse_integer(entry);
        if (parsed.status.is_number())
            return static_cast<std::int16_t>(parsed.value);
        show_input_error(prompt, start_column, parsed.status);
    }
}

ParseResult parse_integer(const Text& entry) {
    const auto line = entry.view();
    const auto length = line.size();
    std::size_t i = 0;
    while (i < length && line[i] == ' ')
        ++i;
    if (i == length)
        return {0, ParseStatus::nothing()};

    bool negative = false;
    if (line[i] == '+' || line[i] == '-') {
        negative = line[i] == '-';
        ++i;
    }
    const auto missing_number = ParseStatus::missing_number(static_cast<int>(i + 1));

    std::uint32_t value = 0;
    bool any_digit = false;
    for (std::size_t j = i; j < length; ++j) {
        const char c = line[j];
        if (c == ' ')
            continue;
        if (c < '0' || c > '9')
            return {0, ParseStatus::invalid_character(static_cast<int>(j + 1))};
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
        any_digit = true;
    }
    if (!any_digit)
        return {0, missing_number};
    if (negative)
        value = 0u - value;
    return {static_cast<std::int32_t>(value), ParseStatus::number()};
}

void show_input_error(const Text& prompt, int start_column, ParseStatus status) {
    using Kind = ParseStatus::Kind;
    if (status.kind() != Kind::missing_number && status.kind() != Kind::invalid_character)
        return;
    tone(440);
    const Text message =
        status.kind() == Kind::missing_number ? "[Missing a number]" : "[Invalid character]";
    const int marker_column = start_column + prompt.length() + status.position();
    // The corner stands under the faulty place; the message runs to its right in the left half
    // of the screen and to its left in the right half. The cursor is at the start of a fresh
    // row, so blanks carry the marker to its column.
    auto move_to = [&](int column) {
        if (column >= 1 && column <= session().devices.display.width())
            show(Text{std::string(static_cast<std::size_t>(column - 1), ' ')});
    };
    if (marker_column < 40) {
        move_to(marker_column);
        show("\xC0\xC4\xC4");
        show(message);
    } else {
        move_to(marker_column - (message.length() + 2));
        show(message);
        show("\xC4\xC4\xD9");
    }
    show_line("");
    show_line("");
    pause(100);
    tone(280);
    pause(150);
    quiet();
}

} // namespace ostavel::runtime
