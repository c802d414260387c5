// Plays tones on the waveOut speaker as the game does, for a recording of what comes out:
//   play_tones HERTZ:MILLISECONDS...
// A pitch of 0 is a silence. Exits with 77 when no device opens.
#include "devices/windows/waveout_speaker.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
    using namespace ostavel::devices;
    WaveOutSpeaker speaker;
    if (!speaker.wait_until_open()) {
        std::fputs("no waveOut device opens here\n", stderr);
        return 77;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view tone{argv[i]};
        const auto colon = tone.find(':');
        int hertz = 0;
        int milliseconds = 0;
        if (colon == std::string_view::npos ||
            std::from_chars(tone.data(), tone.data() + colon, hertz).ec != std::errc{} ||
            std::from_chars(tone.data() + colon + 1, tone.data() + tone.size(), milliseconds).ec !=
                std::errc{}) {
            std::fprintf(stderr, "not HERTZ:MILLISECONDS: %s\n", argv[i]);
            return 2;
        }
        if (hertz > 0)
            speaker.sound(static_cast<std::int16_t>(hertz));
        else
            speaker.silence();
        std::this_thread::sleep_for(std::chrono::milliseconds{milliseconds});
    }
    speaker.close();
    return 0;
}
