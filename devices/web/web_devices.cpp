#include "devices/web/web_devices.h"

#include "devices/program_end.h"
#include "devices/web/web_page.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string_view>
#include <vector>

namespace ostavel::devices {

bool WebKeyboard::take_input(std::optional<MonotonicTime> deadline) {
    using namespace std::chrono;
    if (ostavel_page_next_input_length() == 0) {
        if (!deadline) {
            ostavel_page_wait_for_input(-1);
        } else {
            const auto left = duration<double, std::milli>(*deadline - monotonic_now());
            if (left.count() <= 0)
                return false;
            ostavel_page_wait_for_input(left.count());
        }
    }
    bool took = false;
    std::vector<std::uint8_t> bytes;
    while (const int length = ostavel_page_next_input_length()) {
        bytes.resize(static_cast<std::size_t>(length));
        ostavel_page_take_input(bytes.data());
        feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        took = true;
        // The key press is over: nothing more of a sequence can follow its Esc.
        if (decoder().awaiting_escape())
            decoder().escape_timed_out();
    }
    return took;
}

void WebSpeaker::sound(std::int16_t hertz) {
    ostavel_page_sound(timer_pitch(hertz), clock_.stamp_change());
}

void WebSpeaker::silence() {
    ostavel_page_silence(clock_.stamp_change());
}

namespace {

// Firefox fires a long timer late by a tenth of a second or more while its page sounds a note
// (measured in Firefox 153 ESR: 100 to 230 ms at the end of a 2000 ms beep), and a chain of
// short ones on time: a pause waits for the page in steps no longer than this.
constexpr std::chrono::milliseconds longest_page_wait{50};

} // namespace

void WebClock::wait(std::chrono::milliseconds length) {
    using namespace std::chrono;
    const MonotonicTime deadline = timeline_.deadline_after(length);
    for (;;) {
        stop_if_interrupted();
        const MonotonicTime now = monotonic_now();
        if (now >= deadline)
            return;
        const MonotonicTime step = std::min<MonotonicTime>(deadline - now, longest_page_wait);
        ostavel_page_wait_for_input(duration<double, std::milli>(step).count());
    }
}

void WebClock::stop_if_interrupted() {
    keyboard_.take_waiting_input();
    if (keyboard_.interrupt_waiting())
        throw ProgramEnd::by_signal(SIGINT);
}

double WebClock::stamp_change() {
    using namespace std::chrono;
    const MonotonicTime stamp = timeline_.game_time();
    return duration<double, std::milli>(stamp).count();
}

std::int64_t WebClock::seconds_since_epoch() {
    // The system clock of a page is Date.now().
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace ostavel::devices
