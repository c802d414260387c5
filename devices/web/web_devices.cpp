#include "devices/web/web_devices.h"

#include "devices/program_end.h"
#include "devices/web/web_page.h"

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
    ostavel_page_sound(timer_pitch(hertz));
}

void WebSpeaker::silence() {
    ostavel_page_silence();
}

void WebClock::wait(std::chrono::milliseconds length) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + length;
    for (;;) {
        stop_if_interrupted();
        const auto left = duration<double, std::milli>(deadline - steady_clock::now());
        if (left.count() <= 0)
            return;
        ostavel_page_wait_for_input(left.count());
    }
}

void WebClock::stop_if_interrupted() {
    keyboard_.take_waiting_input();
    if (!keyboard_.interrupt_waiting())
        return;
    speaker_.silence();
    throw ProgramEnd::by_signal(SIGINT);
}

std::int64_t WebClock::seconds_since_epoch() {
    // The system clock of a page is Date.now().
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace ostavel::devices
