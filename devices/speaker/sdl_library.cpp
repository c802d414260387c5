#include "devices/speaker/sdl_library.h"

#include <array>
#include <dlfcn.h>

namespace ostavel::devices {

namespace {

// An ELF system's loader looks a bare name up in its own places alone, so the sonames are given
// bare. macOS's would look in the working directory for a bare name, where anyone may have left
// a library of that name: its libraries are given by the full paths they are installed at.
constexpr std::array<const char*, 9> names{
    "libSDL2-2.0.so.0",                      // Linux, FreeBSD, NetBSD
    "/opt/homebrew/lib/libSDL2-2.0.0.dylib", // Homebrew on Apple silicon
    "/usr/local/lib/libSDL2-2.0.0.dylib",    // Homebrew on Intel Macs, and builds from source
    "/opt/local/lib/libSDL2-2.0.0.dylib",    // MacPorts
    "/opt/homebrew/lib/libSDL2.dylib",       // the unversioned names of the same
    "/usr/local/lib/libSDL2.dylib",
    "/opt/local/lib/libSDL2.dylib",
    "libSDL2.so", // OpenBSD, whose loader takes the newest libSDL2.so.X.Y; unversioned installs
    "/usr/pkg/lib/libSDL2-2.0.so.0", // NetBSD's pkgsrc, outside the loader's default places
};

} // namespace

std::span<const char* const> sdl_library_names() {
    return names;
}

void* open_first_library(std::span<const char* const> candidates) {
    for (const char* name : candidates) {
        if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return library;
    }
    return nullptr;
}

} // namespace ostavel::devices
