#pragma once

// SDL's disk audio driver as a sound card: what the speaker renders is written to a file of
// raw 16-bit samples, read back afterwards for measuring.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostavel::testing {

// Sets environment variables while it lives and puts the old values back after it.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>{old} : std::nullopt;
            setenv(name, value.c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

inline std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("ostavel-") + name + "-" + std::to_string(getpid()) + ".raw");
}

inline std::vector<std::int16_t> read_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> samples(std::filesystem::file_size(path) / sizeof(std::int16_t));
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    return samples;
}

// The disk driver writes what the callback rendered to a file, at the 48 kHz asked for. It
// sleeps `delay_ms` between buffers: 0 renders as fast as it can (for a clock moved by hand),
// a little over a buffer's length keeps it just behind real time (for the real clock).
class DiskDriver {
public:
    explicit DiskDriver(const char* name, const char* delay_ms = "0")
        : file_(scratch_file(name)), environment_{{"SDL_AUDIODRIVER", "disk"},
                                                  {"SDL_DISKAUDIOFILE", file_.string()},
                                                  {"SDL_DISKAUDIODELAY", delay_ms}} {}
    ~DiskDriver() { std::filesystem::remove(file_); }
    DiskDriver(const DiskDriver&) = delete;
    DiskDriver& operator=(const DiskDriver&) = delete;

    std::vector<std::int16_t> samples() const { return read_samples(file_); }

private:
    std::filesystem::path file_;
    Environment environment_;
};

} // namespace ostavel::testing
