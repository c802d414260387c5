// The key decoder on any stream of bytes, split anywhere: between any two bytes the keys may be
// taken, some or all, Ctrl-C looked for, a cursor-position report awaited, or time let pass so
// that a waiting Esc becomes the Esc key. The fuzz data chooses the bytes and the splits.
//
// Whatever the split, the keys come out the same as when each is taken the moment its last byte
// arrives, Ctrl-C is seen waiting exactly when it is among the keys not taken, there are never
// more keys than bytes, and once the input ends the decoder is ready for a fresh key.
//
// Half of the inputs are built of whole tokens instead: plain bytes (no Esc), lone Escs with time
// after them, and well-formed escape sequences of every kind (CSI and SS3 with any parameters,
// intermediates and final byte, Alt keys, OSC and other strings with each terminator, mouse
// reports, the Linux console's function keys). Then the typed characters that come out are
// exactly the printable plain bytes, the lone Escs and what the keypad shows: nothing of a
// sequence leaks into the entry.

#include "devices/devices.h"
#include "devices/vt/key_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ostavel::devices::KeyDecoder;
namespace key = ostavel::devices::key;

constexpr std::uint8_t esc = 0x1B;

// What happens after `at` bytes have been fed.
struct Split {
    std::size_t at = 0;
    bool time_passes = false;
    bool expect_report = false;
    // How many keys the game takes there, at most (all that wait when 255).
    std::uint8_t takes = 0;
};

struct Plan {
    std::string bytes;
    std::vector<Split> splits;
    // For token plans: the typed characters the keys must come to (printable ones and Esc).
    std::optional<std::string> typed;
};

[[noreturn]] void fail(const Plan& plan, const char* what) {
    std::fprintf(stderr, "key decoder: %s; the bytes:", what);
    for (const char c : plan.bytes)
        std::fprintf(stderr, " %02x", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    std::fprintf(stderr, "\n");
    std::abort();
}

Split random_split(FuzzedDataProvider& fuzz, std::size_t at, bool time_may_pass) {
    const auto flags = fuzz.ConsumeIntegral<std::uint8_t>();
    return {at, time_may_pass && (flags & 1) != 0, (flags & 2) != 0,
            fuzz.ConsumeIntegral<std::uint8_t>()};
}

Plan raw_plan(FuzzedDataProvider& fuzz) {
    Plan plan;
    while (fuzz.remaining_bytes() > 0) {
        plan.bytes += fuzz.ConsumeBytesAsString(fuzz.ConsumeIntegralInRange<std::size_t>(0, 16));
        plan.splits.push_back(random_split(fuzz, plan.bytes.size(), true));
    }
    return plan;
}

std::uint8_t in_range(FuzzedDataProvider& fuzz, std::uint8_t low, std::uint8_t high) {
    return fuzz.ConsumeIntegralInRange<std::uint8_t>(low, high);
}

// What a keypad key in application mode (ESC O and a letter) types, as the terminal's keypad
// shows it; nothing for the other letters.
std::optional<char> keypad_typed(std::uint8_t letter) {
    constexpr std::string_view letters = "pqrstuvwxyMjklmnoX";
    constexpr std::string_view shown = "0123456789\r*+,-./=";
    const auto at = letters.find(static_cast<char>(letter));
    return at == std::string_view::npos ? std::nullopt : std::optional<char>{shown[at]};
}

// One control sequence after its introducer: parameters, intermediates, a final byte; bytes the
// grammar drops (DEL, 128 and above) may stand among them. Returns the final byte.
std::uint8_t sequence_body(FuzzedDataProvider& fuzz, std::string& out, std::size_t most_parameters,
                           bool& bare) {
    const auto parameters = fuzz.ConsumeIntegralInRange<std::size_t>(0, most_parameters);
    const auto intermediates = fuzz.ConsumeIntegralInRange<std::size_t>(0, 2);
    bare = parameters == 0 && intermediates == 0;
    for (std::size_t i = 0; i < parameters; ++i) {
        out += static_cast<char>(in_range(fuzz, 0x30, 0x3F));
        if (fuzz.ConsumeIntegralInRange(0, 15) == 0)
            out += static_cast<char>(in_range(fuzz, 0x7F, 0xFF));
    }
    for (std::size_t i = 0; i < intermediates; ++i)
        out += static_cast<char>(in_range(fuzz, 0x20, 0x2F));
    const auto final_byte = in_range(fuzz, 0x40, 0x7E);
    out += static_cast<char>(final_byte);
    return final_byte;
}

// Appends one token to the plan; the typed characters it must make go to `typed`.
void token(FuzzedDataProvider& fuzz, std::string& out, std::string& typed, bool& lone_escape) {
    lone_escape = false;
    switch (fuzz.ConsumeIntegralInRange(0, 5)) {
        case 0: { // plain bytes
            for (auto n = fuzz.ConsumeIntegralInRange(1, 8); n > 0; --n) {
                auto byte = fuzz.ConsumeIntegral<std::uint8_t>();
                if (byte == esc)
                    byte = ' ';
                out += static_cast<char>(byte);
                if (byte >= 0x20 && byte < 0x7F)
                    typed += static_cast<char>(byte);
            }
            return;
        }
        case 1: // the Esc key, with nothing after it for a while
            out += static_cast<char>(esc);
            typed += static_cast<char>(key::escape);
            lone_escape = true;
            return;
        case 2: { // CSI, perhaps Alt-modified
            const bool alt = fuzz.ConsumeBool();
            out += alt ? "\x1b\x1b[" : "\x1b[";
            bool bare = false;
            const auto final_byte = sequence_body(fuzz, out, 40, bare);
            if (final_byte == 'M' && bare) { // an old mouse report: three raw bytes
                auto report = fuzz.ConsumeBytesAsString(3);
                report.resize(3, ' ');
                out += report;
            }
            if (final_byte == '[' && bare && !alt) // the Linux console's F1 to F5
                out += static_cast<char>(in_range(fuzz, 0x20, 0x7E));
            return;
        }
        case 3: { // SS3
            const bool alt = fuzz.ConsumeBool();
            out += alt ? "\x1b\x1bO" : "\x1bO";
            bool bare = false;
            const auto final_byte = sequence_body(fuzz, out, 2, bare);
            if (!alt && bare) {
                const auto shown = keypad_typed(final_byte);
                if (shown && *shown != '\r')
                    typed += *shown;
            }
            return;
        }
        case 4: { // a string: OSC, DCS, SOS, PM or APC, then its terminator
            constexpr std::string_view introducers = "]PX^_";
            out += '\x1b';
            out += introducers[fuzz.ConsumeIntegralInRange<std::size_t>(0, 4)];
            for (auto n = fuzz.ConsumeIntegralInRange(0, 40); n > 0; --n) {
                auto byte = in_range(fuzz, 0x20, 0xFF);
                out += static_cast<char>(byte == 0x9C ? ' ' : byte);
            }
            constexpr std::string_view terminators[] = {"\x07", "\x1b\\", "\x9c", "\x18", "\x1a"};
            out += terminators[fuzz.ConsumeIntegralInRange<std::size_t>(0, 4)];
            return;
        }
        default: { // Alt and a key
            constexpr std::string_view introducers = "[O]PX^_";
            auto byte = in_range(fuzz, 0x20, 0x7F);
            if (introducers.find(static_cast<char>(byte)) != std::string_view::npos)
                byte = 'a';
            out += '\x1b';
            out += static_cast<char>(byte);
            return;
        }
    }
}

Plan token_plan(FuzzedDataProvider& fuzz) {
    Plan plan;
    std::string typed;
    while (fuzz.remaining_bytes() > 0) {
        const auto start = plan.bytes.size();
        bool lone_escape = false;
        token(fuzz, plan.bytes, typed, lone_escape);
        // Inside a token the keys may be taken, but no time passes: the terminal sent it whole.
        const auto inside = fuzz.ConsumeIntegralInRange<std::size_t>(start, plan.bytes.size());
        plan.splits.push_back(random_split(fuzz, inside, false));
        auto after = random_split(fuzz, plan.bytes.size(), false);
        after.time_passes = lone_escape;
        plan.splits.push_back(after);
    }
    plan.typed = typed;
    return plan;
}

void between_bytes(KeyDecoder& decoder, const Split& split) {
    if (split.time_passes && decoder.awaiting_escape())
        decoder.escape_timed_out();
    if (split.expect_report)
        decoder.expect_position_report();
}

// The keys of the stream when each is taken as soon as it is made; where each split stood, how
// many had been made.
std::vector<std::uint8_t> keys_taken_at_once(const Plan& plan, std::uint8_t erase,
                                             std::vector<std::size_t>& made_by_split) {
    KeyDecoder decoder{erase};
    std::vector<std::uint8_t> keys;
    auto take_all = [&] {
        while (decoder.has_key())
            keys.push_back(decoder.take_key());
    };
    std::size_t next_split = 0;
    for (std::size_t fed = 0;; ++fed) {
        for (; next_split < plan.splits.size() && plan.splits[next_split].at == fed; ++next_split) {
            between_bytes(decoder, plan.splits[next_split]);
            take_all();
            made_by_split.push_back(keys.size());
        }
        if (fed == plan.bytes.size())
            break;
        decoder.feed(static_cast<std::uint8_t>(plan.bytes[fed]));
        take_all();
    }
    decoder.input_ended();
    take_all();
    return keys;
}

// Which of the keys are the scan codes of extended keys.
std::vector<bool> scan_codes(const std::vector<std::uint8_t>& keys) {
    std::vector<bool> scan(keys.size(), false);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (keys[i] == key::extended) {
            scan[i + 1] = true;
            ++i;
        }
    }
    return scan;
}

void check(const Plan& plan, std::uint8_t erase) {
    std::vector<std::size_t> made_by_split;
    const auto expected = keys_taken_at_once(plan, erase, made_by_split);
    if (expected.size() > plan.bytes.size())
        fail(plan, "more keys than bytes");
    const auto scan = scan_codes(expected);

    KeyDecoder decoder{erase};
    std::vector<std::uint8_t> taken;
    auto take = [&](std::size_t most) {
        for (; most > 0 && decoder.has_key(); --most)
            taken.push_back(decoder.take_key());
    };
    std::size_t fed = 0;
    for (std::size_t s = 0; s < plan.splits.size(); ++s) {
        const auto& split = plan.splits[s];
        for (; fed < split.at; ++fed)
            decoder.feed(static_cast<std::uint8_t>(plan.bytes[fed]));
        between_bytes(decoder, split);
        bool interrupt = false;
        for (std::size_t i = taken.size(); i < made_by_split[s]; ++i)
            interrupt = interrupt || (!scan[i] && expected[i] == key::ctrl_c);
        if (decoder.interrupt_waiting() != interrupt)
            fail(plan, "Ctrl-C waiting is misreported");
        take(split.takes == 255 ? SIZE_MAX : split.takes);
        if (taken.size() > made_by_split[s] ||
            !std::equal(taken.begin(), taken.end(), expected.begin()))
            fail(plan, "the keys differ with the split");
    }
    for (; fed < plan.bytes.size(); ++fed)
        decoder.feed(static_cast<std::uint8_t>(plan.bytes[fed]));
    decoder.input_ended();
    take(SIZE_MAX);
    if (taken != expected)
        fail(plan, "the keys differ with the split");

    // Every byte was taken: nothing of the stream is left to change the next key.
    decoder.feed('7');
    if (decoder.awaiting_escape() || !decoder.has_key() || decoder.take_key() != '7' ||
        decoder.has_key())
        fail(plan, "the input's end left a sequence open");

    if (!plan.typed)
        return;
    std::string typed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto code = expected[i];
        const bool character = (code >= 0x20 && code < 0x7F) || code == key::escape;
        if (!scan[i] && character)
            typed += static_cast<char>(code);
    }
    if (typed != *plan.typed)
        fail(plan, "the typed characters are not the plain bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fuzz{data, size};
    const auto erase = fuzz.ConsumeIntegral<std::uint8_t>();
    const bool tokens = fuzz.ConsumeBool();
    check(tokens ? token_plan(fuzz) : raw_plan(fuzz), erase);
    return 0;
}
