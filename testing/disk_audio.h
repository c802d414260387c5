#pragma once

// SDL's disk audio driver as a sound card: what the speaker renders is written to a file of
// raw 16-bit samples, read back afterwards for measuring.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostavel::testing {

// Sets environment variables while it lives and puts the old values back after it.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values)
            set(name, value);
    }
    explicit Environment(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values)
            set(name, value);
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
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.try_emplace(name, old ? std::optional<std::string>{old} : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

// Where the system lists a process's threads and their names; there is no portable way, and
// systems without a Linux-style /proc (macOS, the BSDs as installed) have none.
inline const std::filesystem::path own_tasks{"/proc/self/task"};

// The names of this process's threads (the game's own, SDL's, the sound libraries'); nothing
// where the system does not list them.
inline std::optional<std::vector<std::string>> thread_names() {
    std::error_code error;
    std::filesystem::directory_iterator tasks(own_tasks, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& task : tasks) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// The names of this process's threads that SDL started (its audio thread is "SDLAudioP1" and so
// on): none while no device is open. Nothing where the system does not list threads.
inline std::optional<std::vector<std::string>> sdl_threads() {
    auto names = thread_names();
    if (names)
        std::erase_if(*names, [](const std::string& name) { return !name.starts_with("SDL"); });
    return names;
}

// Why a check of threads is left out here.
inline std::string threads_not_listed() {
    return "this system does not list a process's threads (no " + own_tasks.string() + ")";
}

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

using Opening = std::vector<std::int16_t>;

// The disk driver writing into a pipe that is read as it goes. The driver opens its file afresh
// each time the device is opened (a plain file would be emptied), and the reading sees the end
// of it each time the device is closed: every opening of the device is kept apart.
class DiskRecorder {
public:
    explicit DiskRecorder(const char* name, const char* delay_ms = "0")
        : pipe_(make_pipe(name)), environment_{{"SDL_AUDIODRIVER", "disk"},
                                               {"SDL_DISKAUDIOFILE", pipe_.string()},
                                               {"SDL_DISKAUDIODELAY", delay_ms}},
          reader_([this] { read_openings(); }) {}
    ~DiskRecorder() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Meets the reader waiting for the next opening, which then sees it is to stop; a device
        // still closing (after a failed test) is read out first.
        while (!finished()) {
            const int meet = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
            if (meet >= 0)
                ::close(meet);
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        reader_.join();
        std::filesystem::remove(pipe_);
    }
    DiskRecorder(const DiskRecorder&) = delete;
    DiskRecorder& operator=(const DiskRecorder&) = delete;

    // The samples of every opening of the device so far, the last perhaps still open.
    std::vector<Opening> openings() const { return copy(false); }
    // Every opening, once the last has been read to its end: a device closed a moment ago may
    // still have samples in the pipe. Waits at most `longest`.
    std::vector<Opening> openings_read_out(std::chrono::milliseconds longest) const {
        const auto give_up = std::chrono::steady_clock::now() + longest;
        while (open_now() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds{2});
        return copy(false);
    }
    // Waits at most `longest` for `done(the openings closed so far)`; whether it came true.
    template <typename Condition>
    bool wait_for_closed(std::chrono::milliseconds longest, Condition done) {
        const auto give_up = std::chrono::steady_clock::now() + longest;
        while (std::chrono::steady_clock::now() < give_up) {
            if (done(copy(true)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds{2});
        }
        return false;
    }

private:
    static std::filesystem::path make_pipe(const char* name) {
        const auto path = scratch_file(name);
        std::filesystem::remove(path);
        mkfifo(path.c_str(), 0600);
        return path;
    }

    bool finished() const {
        const std::lock_guard lock(mutex_);
        return finished_;
    }

    bool open_now() const {
        const std::lock_guard lock(mutex_);
        return open_now_;
    }

    std::vector<Opening> copy(bool closed_only) const {
        const std::lock_guard lock(mutex_);
        auto count = openings_.size();
        if (closed_only && open_now_)
            --count;
        std::vector<Opening> all;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& bytes = openings_[i];
            Opening samples(bytes.size() / sizeof(std::int16_t));
            std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
            all.push_back(std::move(samples));
        }
        return all;
    }

    void read_openings() {
        for (;;) {
            const int in = ::open(pipe_.c_str(), O_RDONLY);
            if (in < 0 && errno == EINTR)
                continue;
            {
                const std::lock_guard lock(mutex_);
                if (stopping_ || in < 0) {
                    if (in >= 0)
                        ::close(in);
                    finished_ = true;
                    return;
                }
                openings_.emplace_back();
                open_now_ = true;
            }
            char chunk[8192];
            for (ssize_t got; (got = ::read(in, chunk, sizeof chunk)) > 0;) {
                const std::lock_guard lock(mutex_);
                openings_.back().insert(openings_.back().end(), chunk, chunk + got);
            }
            ::close(in);
            const std::lock_guard lock(mutex_);
            open_now_ = false;
        }
    }

    std::filesystem::path pipe_;
    Environment environment_;
    mutable std::mutex mutex_;
    std::vector<std::vector<char>> openings_;
    bool open_now_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread reader_;
};

} // namespace ostavel::testing
