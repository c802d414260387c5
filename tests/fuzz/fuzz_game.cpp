// The whole game played from its title on the simulated devices by any stream of key codes
// (extended keys, Ctrl-C and bytes above 127 included). The game must end by itself, through one
// of its ends or when the keys run out, without crashing and without ever going on for long
// without taking a key (the watch stops it: pauses pass on the virtual clock, so a stalled game
// is seen at once instead of hanging the fuzzer), and nothing typed may reach the screen but the
// characters the line editor takes.

#include "testing/watched_game.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostavel::testing;
    WatchedGame game{std::string_view{reinterpret_cast<const char*>(data), size}};
    int exit_code = -1;
    try {
        exit_code = game.play();
    } catch (const GameStalled& stalled) {
        std::fprintf(stderr, "the game stalled: %s\n", stalled.reason.c_str());
        std::abort();
    }
    // Close, the ending, or the keys running out at a prompt or after Ctrl-C.
    if (exit_code != 0 && exit_code != 1) {
        std::fprintf(stderr, "the game ended with exit code %d\n", exit_code);
        std::abort();
    }
    // No key reaches the screen but the characters the editor takes.
    if (const auto stray = game.stray_output()) {
        std::fprintf(stderr, "the game wrote the byte %02x to the screen\n", *stray);
        std::abort();
    }
    return 0;
}
