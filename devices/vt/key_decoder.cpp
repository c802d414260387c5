#include "devices/vt/key_decoder.h"

#include <array>
#include <cassert>
#include <string_view>
#include <utility>

namespace ostavel::devices {

namespace {

constexpr std::uint8_t nul = 0x00;
constexpr std::uint8_t ctrl_c = 0x03;
constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t cancel = 0x18;
constexpr std::uint8_t substitute = 0x1A;
constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t del = 0x7F;
constexpr std::uint8_t string_terminator = 0x9C;
constexpr std::size_t parameter_limit = 32;

bool is_control(std::uint8_t byte) {
    return byte < 0x20;
}
bool is_parameter(std::uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool is_intermediate(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool is_final(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// A terminal's erase character may stand for Backspace unless it is a key of its own.
std::uint8_t usable_erase(std::uint8_t erase) {
    const bool control = is_control(erase) || erase == del;
    const bool taken = erase == nul || erase == ctrl_c || erase == line_feed ||
                       erase == carriage_return || erase == esc;
    return control && !taken ? erase : del;
}

// The keys that send ESC [ number ~ (VT220 and xterm).
std::uint8_t tilde_key(std::string_view number) {
    constexpr std::array<std::pair<std::string_view, std::uint8_t>, 20> keys{{
        {"1", scan::home},    {"2", scan::insert},    {"3", scan::del},     {"4", scan::end},
        {"5", scan::page_up}, {"6", scan::page_down}, {"7", scan::home},    {"8", scan::end},
        {"11", scan::f1},     {"12", scan::f1 + 1},   {"13", scan::f1 + 2}, {"14", scan::f1 + 3},
        {"15", scan::f1 + 4}, {"17", scan::f1 + 5},   {"18", scan::f1 + 6}, {"19", scan::f1 + 7},
        {"20", scan::f1 + 8}, {"21", scan::f1 + 9},   {"23", scan::f11},    {"24", scan::f12},
    }};
    for (const auto& [name, code] : keys)
        if (name == number)
            return code;
    return scan::unmapped;
}

// The keys that end in one letter after ESC [ or ESC O with no modifier.
std::uint8_t letter_key(std::uint8_t letter) {
    constexpr std::string_view letters = "ABCDHFPQRS";
    constexpr std::array<std::uint8_t, letters.size()> codes{
        scan::up,  scan::down, scan::right,  scan::left,   scan::home,
        scan::end, scan::f1,   scan::f1 + 1, scan::f1 + 2, scan::f1 + 3};
    const auto at = letters.find(static_cast<char>(letter));
    return at == std::string_view::npos ? scan::unmapped : codes[at];
}

// The numeric keypad in application mode sends ESC O and a letter; it types what it shows.
std::optional<std::uint8_t> keypad_character(std::uint8_t letter) {
    if (letter >= 'p' && letter <= 'y')
        return static_cast<std::uint8_t>('0' + (letter - 'p'));
    constexpr std::string_view letters = "MjklmnoX";
    constexpr std::string_view typed = "\r*+,-./=";
    const auto at = letters.find(static_cast<char>(letter));
    if (at == std::string_view::npos)
        return std::nullopt;
    return static_cast<std::uint8_t>(typed[at]);
}

} // namespace

KeyDecoder::KeyDecoder(std::uint8_t erase) : erase_(usable_erase(erase)) {}

void KeyDecoder::feed(std::uint8_t byte) {
    switch (state_) {
        case State::ground:
            ground(byte);
            return;
        case State::escape:
            escape(byte, false);
            return;
        case State::escape_escape:
            escape(byte, true);
            return;
        case State::csi:
        case State::ss3:
            sequence(byte);
            return;
        case State::string:
            string(byte);
            return;
        case State::string_escape:
            string_escape(byte);
            return;
        case State::console_function:
            state_ = State::ground;
            if (byte >= 'A' && byte <= 'E')
                push_extended(static_cast<std::uint8_t>(scan::f1 + (byte - 'A')));
            else
                push_extended(scan::unmapped);
            return;
        case State::mouse:
            // A click or a move is not a key, as the DOS keyboard never saw the mouse.
            if (--mouse_bytes_left_ == 0)
                state_ = State::ground;
            return;
    }
}

void KeyDecoder::ground(std::uint8_t byte) {
    // CR LF is one Enter; a lone LF is one too (a script's line end).
    const bool follows_carriage_return = std::exchange(after_carriage_return_, false);
    if (byte == line_feed && follows_carriage_return)
        return;
    if (byte == esc) {
        state_ = State::escape;
        return;
    }
    if (byte == carriage_return || byte == line_feed) {
        after_carriage_return_ = byte == carriage_return;
        push(key::enter);
        return;
    }
    if (byte == del || byte == backspace || byte == erase_) {
        push(key::backspace);
        return;
    }
    // NUL would read as the first half of an extended key; bytes above 127 are no DOS key.
    if (byte == nul || byte > del)
        return;
    push(byte);
}

void KeyDecoder::escape(std::uint8_t byte, bool alt) {
    switch (byte) {
        case '[':
            begin_sequence(State::csi, alt);
            return;
        case 'O':
            begin_sequence(State::ss3, alt);
            return;
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_':
            state_ = State::string;
            return;
        case esc:
            // A third ESC: the first of them was the Esc key after all.
            if (alt)
                push(key::escape);
            state_ = State::escape_escape;
            return;
        default:
            break;
    }
    state_ = State::ground;
    if (is_control(byte)) {
        // Esc and then a control key, such as Enter or Ctrl-C: both count.
        push(key::escape);
        ground(byte);
        return;
    }
    // Alt and a key (the terminal sends ESC before the key's own byte).
    push_extended(scan::unmapped);
}

void KeyDecoder::begin_sequence(State state, bool alt) {
    state_ = state;
    alt_ = alt;
    parameters_.clear();
    overlong_ = false;
    has_intermediates_ = false;
}

void KeyDecoder::sequence(std::uint8_t byte) {
    if (byte == cancel || byte == substitute) {
        state_ = State::ground;
        return;
    }
    if (byte == esc) {
        state_ = State::escape;
        return;
    }
    if (is_control(byte)) {
        // A control key cuts the sequence short and counts as itself.
        state_ = State::ground;
        ground(byte);
        return;
    }
    if (is_parameter(byte)) {
        if (parameters_.size() < parameter_limit)
            parameters_.push_back(static_cast<char>(byte));
        else
            overlong_ = true;
        return;
    }
    if (is_intermediate(byte)) {
        has_intermediates_ = true;
        return;
    }
    if (!is_final(byte))
        return; // DEL and bytes above 127 inside a sequence are dropped, as ECMA-48 does
    if (state_ == State::csi)
        finish_csi(byte);
    else
        finish_ss3(byte);
}

void KeyDecoder::finish_csi(std::uint8_t final_byte) {
    state_ = State::ground;
    const bool plain = !alt_ && !has_intermediates_ && !overlong_;
    if (expecting_report_ && final_byte == 'R' && plain) {
        expecting_report_ = false;
        report_ = parameters_;
        return;
    }
    const bool no_parameters = parameters_.empty() && !overlong_;
    if (final_byte == 'M' && no_parameters && !has_intermediates_) {
        state_ = State::mouse;
        mouse_bytes_left_ = 3;
        return;
    }
    // Mouse reports, focus reports and the markers around a paste are not keys: the pasted text
    // between the markers is typed as it comes.
    const bool report =
        final_byte == 'M' || final_byte == 'm' || final_byte == 'I' || final_byte == 'O';
    const bool paste_marker = final_byte == '~' && (parameters_ == "200" || parameters_ == "201");
    if (report || paste_marker)
        return;
    if (final_byte == '[' && no_parameters && plain) {
        state_ = State::console_function;
        return;
    }
    if (!plain) {
        push_extended(scan::unmapped);
        return;
    }
    if (final_byte == '~') {
        push_extended(tilde_key(parameters_));
        return;
    }
    if (parameters_.empty() || parameters_ == "1") {
        push_extended(letter_key(final_byte));
        return;
    }
    const bool with_ctrl = parameters_ == "1;5" || parameters_ == "5";
    if (with_ctrl && final_byte == 'D')
        push_extended(scan::ctrl_left);
    else if (with_ctrl && final_byte == 'C')
        push_extended(scan::ctrl_right);
    else
        push_extended(scan::unmapped);
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte) {
    state_ = State::ground;
    if (alt_ || has_intermediates_ || overlong_ || !parameters_.empty()) {
        push_extended(scan::unmapped);
        return;
    }
    if (const auto character = keypad_character(final_byte)) {
        ground(*character);
        return;
    }
    if (final_byte == 'd')
        push_extended(scan::ctrl_left);
    else if (final_byte == 'c')
        push_extended(scan::ctrl_right);
    else
        push_extended(letter_key(final_byte));
}

void KeyDecoder::string(std::uint8_t byte) {
    if (byte == bel || byte == string_terminator || byte == cancel || byte == substitute) {
        state_ = State::ground;
        return;
    }
    if (byte == esc) {
        state_ = State::string_escape;
        return;
    }
    if (is_control(byte)) {
        // A string from the terminal never holds control keys: this one was typed.
        state_ = State::ground;
        ground(byte);
    }
}

void KeyDecoder::string_escape(std::uint8_t byte) {
    if (byte == '\\') {
        state_ = State::ground;
        return;
    }
    // The ESC ended the string and begins something new.
    escape(byte, false);
}

bool KeyDecoder::awaiting_escape() const {
    return state_ == State::escape || state_ == State::escape_escape;
}

void KeyDecoder::escape_timed_out() {
    if (!awaiting_escape())
        return;
    state_ = State::ground;
    push(key::escape);
}

void KeyDecoder::input_ended() {
    escape_timed_out();
    state_ = State::ground;
    after_carriage_return_ = false;
}

std::uint8_t KeyDecoder::take_key() {
    // The front of an empty queue is no key at all, and popping it breaks the queue.
    assert(has_key());
    const auto key = keys_.front();
    keys_.pop_front();
    return key;
}

bool KeyDecoder::interrupt_waiting() const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key::extended)
            ++i; // the scan code of an extended key
        else if (keys_[i] == key::ctrl_c)
            return true;
    }
    return false;
}

void KeyDecoder::expect_position_report() {
    expecting_report_ = true;
    report_.reset();
}

std::optional<std::string> KeyDecoder::take_position_report() {
    return std::exchange(report_, {});
}

void KeyDecoder::push_extended(std::uint8_t scan_code) {
    push(key::extended);
    push(scan_code);
}

} // namespace ostavel::devices
