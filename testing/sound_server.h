#pragma once

// A real sound server of the test's own, as a desktop runs one: PulseAudio, or PipeWire with its
// session manager and its PulseAudio service. Each is started in a scratch directory (its own
// XDG_RUNTIME_DIR and HOME, so that it meets no other server), with a null sink as its only
// output: a sink that plays in real time into nothing, whose monitor parec records. Everything
// it starts is stopped by its process id when it goes.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace ostavel::testing {

using Variables = std::vector<std::pair<std::string, std::string>>;

namespace server_detail {

inline std::vector<std::string> environment_with(const Variables& changes) {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            all[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const auto& [name, value] : changes)
        all[name] = value;
    std::vector<std::string> flat;
    for (const auto& [name, value] : all)
        flat.push_back(name + "=" + value);
    return flat;
}

// Starts `command` with `changes` to the environment, its output to `output` (appended) and
// its input from /dev/null; its process id, or nothing when it could not be started.
inline std::optional<pid_t> spawn(const std::vector<std::string>& command, const Variables& changes,
                                  const std::filesystem::path& output) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> arguments;
    for (const auto& word : command)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    auto flat = environment_with(changes);
    std::vector<char*> variables;
    for (auto& entry : flat)
        variables.push_back(entry.data());
    variables.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        posix_spawnp(&pid, arguments[0], &files, &attributes, arguments.data(), variables.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return std::nullopt;
    return pid;
}

// Whether `pid` ended within `patience`, reaping it; its status.
inline std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        if (std::chrono::steady_clock::now() >= give_up)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
}

inline void stop(pid_t pid) {
    kill(pid, SIGTERM);
    if (!wait_for(pid, std::chrono::seconds{3})) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace server_detail

class SoundServer {
public:
    enum class Kind { pulseaudio, pipewire };

    static constexpr const char* sink = "ostavel_test";

    SoundServer(Kind kind, const std::string& name)
        : kind_(kind), directory_(std::filesystem::temp_directory_path() /
                                  ("ostavel-server-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_ / "run");
        std::filesystem::create_directories(directory_ / "home");
        std::filesystem::permissions(directory_ / "run", std::filesystem::perms::owner_all);
        if (kind == Kind::pulseaudio)
            start_pulseaudio();
        else
            start_pipewire();
    }
    ~SoundServer() {
        // The last started first: the services before the server they stand on.
        for (auto pid = started_.rbegin(); pid != started_.rend(); ++pid)
            server_detail::stop(*pid);
        std::filesystem::remove_all(directory_);
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool running() const { return failure_.empty(); }
    // Why it could not be started, with the end of its log.
    const std::string& failure() const { return failure_; }
    Kind kind() const { return kind_; }
    const char* name() const { return kind_ == Kind::pulseaudio ? "PulseAudio" : "PipeWire"; }

    // What sends a client to this server alone, and SDL's audio to it.
    Variables environment() const {
        Variables all{{"XDG_RUNTIME_DIR", (directory_ / "run").string()},
                      {"HOME", (directory_ / "home").string()},
                      {"PULSE_SERVER", "unix:" + socket().string()},
                      {"SDL_AUDIODRIVER", "pulseaudio"}};
        if (!bus_.empty())
            all.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_);
        return all;
    }

    // Runs a client of the server (pactl, parec) to its end; whether it succeeded.
    bool run(const std::vector<std::string>& command) const {
        const auto pid = server_detail::spawn(command, environment(), log());
        if (!pid)
            return false;
        const auto status = server_detail::wait_for(*pid, std::chrono::seconds{5});
        if (!status) {
            server_detail::stop(*pid);
            return false;
        }
        return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    std::optional<pid_t> start_client(const std::vector<std::string>& command,
                                      const std::filesystem::path& output) const {
        return server_detail::spawn(command, environment(), output);
    }

    const std::filesystem::path& directory() const { return directory_; }

    // The CPU time of every process the server is made of (its bus and services too) so far:
    // what a desktop spends on it, the clients' own apart.
    std::chrono::nanoseconds cpu_time() const {
        std::chrono::nanoseconds total{0};
        for (const pid_t pid : started_) {
            clockid_t id;
            timespec used{};
            if (clock_getcpuclockid(pid, &id) == 0 && clock_gettime(id, &used) == 0)
                total += std::chrono::seconds{used.tv_sec} + std::chrono::nanoseconds{used.tv_nsec};
        }
        return total;
    }

private:
    std::filesystem::path socket() const { return directory_ / "run" / "pulse" / "native"; }
    std::filesystem::path log() const { return directory_ / "server.log"; }

    bool start(const std::vector<std::string>& command, const Variables& extra = {}) {
        auto variables = environment();
        variables.insert(variables.end(), extra.begin(), extra.end());
        const auto pid = server_detail::spawn(command, variables, log());
        if (!pid) {
            fail("cannot run " + command[0]);
            return false;
        }
        started_.push_back(*pid);
        return true;
    }

    void fail(const std::string& why) {
        auto text = server_detail::read_text(log());
        if (text.size() > 600)
            text = "..." + text.substr(text.size() - 600);
        failure_ = why + (text.empty() ? "" : ": " + text);
    }

    // Waits for the server's socket, and for its null sink to be there.
    bool wait_until_serving() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!std::filesystem::exists(socket())) {
            if (std::chrono::steady_clock::now() >= give_up) {
                fail("its socket never appeared");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
        while (!run({"pactl", "set-default-sink", sink})) {
            if (std::chrono::steady_clock::now() >= give_up) {
                fail("its null sink never appeared");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
        }
        return true;
    }

    void start_pulseaudio() {
        const std::string null_sink =
            std::string("module-null-sink sink_name=") + sink + " rate=48000 channels=1";
        // As root (CI) it says it is not meant to be, and runs all the same as the user's own.
        if (start({"pulseaudio", "--system=false", "--daemonize=no", "--exit-idle-time=-1", "-n",
                   "--use-pid-file=no", "--log-target=stderr", "--load=" + null_sink,
                   "--load=module-native-protocol-unix"}))
            wait_until_serving();
    }

    // PipeWire's session manager needs a session bus: a private one, started first.
    void start_pipewire() {
        const auto address_file = directory_ / "bus-address";
        const auto bus = server_detail::spawn(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
            environment(), address_file);
        if (!bus) {
            fail("cannot run dbus-daemon");
            return;
        }
        started_.push_back(*bus);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (bus_.empty() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
            const auto text = server_detail::read_text(address_file);
            const auto line = text.find("unix:");
            if (line != std::string::npos && text.find('\n', line) != std::string::npos)
                bus_ = text.substr(line, text.find('\n', line) - line);
        }
        if (bus_.empty()) {
            fail("its session bus never started");
            return;
        }
        if (!start({"pipewire"}))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds{200});
        // The session manager without its watch for sound cards and cameras: the null sink is
        // the only device, and the watch wakes it whenever anything in /dev changes (any
        // program's /dev/null, on a busy machine), a few milliseconds a second of its own.
        const auto settings = directory_ / "home" / ".config" / "wireplumber" / "main.lua.d";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "51-no-device-monitors.lua")
            << "alsa_monitor.enabled = false\n"
            << "v4l2_monitor.enabled = false\n"
            << "libcamera_monitor.enabled = false\n";
        if (!start({"wireplumber"}) || !start({"pipewire-pulse"}))
            return;
        const auto socket_appears = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!std::filesystem::exists(socket())) {
            if (std::chrono::steady_clock::now() >= socket_appears) {
                fail("its PulseAudio socket never appeared");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
        if (!run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + sink,
                  "rate=48000", "channels=1"})) {
            fail("its null sink could not be loaded");
            return;
        }
        wait_until_serving();
    }

    Kind kind_;
    std::filesystem::path directory_;
    std::vector<pid_t> started_;
    std::string bus_;
    std::string failure_;
};

// The server's null sink as heard: its monitor recorded by parec, 16-bit mono at 48 kHz, from
// this moment until stop(). A stream of silence plays to the sink all the while, as other
// programs do on a desktop: an idle null sink renders in blocks of seconds, and its monitor would
// deliver nothing for that long.
class MonitorRecording {
public:
    // Stamped, it also notes when each stretch of the recording reached this process, on the
    // steady clock, so that a sample can be given the time it was heard (arrived_at()).
    enum class Stamps { none, kept };

    explicit MonitorRecording(const SoundServer& server, Stamps stamps = Stamps::none)
        : file_(server.directory() / "monitor.raw") {
        // Each recording from its own start: the clients' output is appended to.
        std::filesystem::remove(file_);
        const std::vector<std::string> format{"--raw", "--format=s16le", "--rate=48000",
                                              "--channels=1", "--latency-msec=10"};
        std::vector<std::string> silence{"pacat", "--playback",
                                         std::string("--device=") + SoundServer::sink};
        silence.insert(silence.end(), format.begin(), format.end());
        silence.push_back("/dev/zero");
        silence_ = server.start_client(silence, server.directory() / "silence.log");
        std::vector<std::string> record{"parec",
                                        std::string("--device=") + SoundServer::sink + ".monitor"};
        record.insert(record.end(), format.begin(), format.end());
        record_ = server.start_client(record, file_);
        // Until the monitor gives samples, nothing that plays is recorded.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (std::chrono::steady_clock::now() < give_up && recorded_bytes() < 4800)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        if (stamps == Stamps::kept && started())
            stamper_ = std::thread([this] { keep_stamps(); });
    }
    ~MonitorRecording() { stop_clients(); }
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool started() const { return record_ && silence_ && recorded_bytes() >= 4800; }

    // What was recorded, once the sink has played out what it held: 300 ms after it was asked.
    std::vector<std::int16_t> stop() {
        std::this_thread::sleep_for(std::chrono::milliseconds{300});
        stop_clients();
        std::ifstream in(file_, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
        return samples;
    }

    // When sample `index` of the recording reached this process, as far as a look every
    // millisecond at the recording's size can tell: parec hands on the monitor's samples a
    // fragment (10 ms) at a time, so this is when a listener heard it, give or take a fragment.
    // Nothing when the recording was not stamped, or had not reached that sample.
    std::optional<std::chrono::steady_clock::time_point> arrived_at(std::size_t index) const {
        const std::lock_guard lock(stamps_mutex_);
        const auto byte = (index + 1) * sizeof(std::int16_t);
        for (const auto& [at, bytes] : stamps_)
            if (bytes >= byte)
                return at;
        return std::nullopt;
    }

private:
    // Notes the time of every growth of the recording until the clients stop.
    void keep_stamps() {
        std::uintmax_t last = 0;
        while (!stopping_.load()) {
            const auto bytes = recorded_bytes();
            if (bytes != last) {
                const std::lock_guard lock(stamps_mutex_);
                stamps_.emplace_back(std::chrono::steady_clock::now(), bytes);
                last = bytes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    }
    std::uintmax_t recorded_bytes() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(file_, error);
        return error ? 0 : size;
    }
    void stop_clients() {
        stopping_ = true;
        if (stamper_.joinable())
            stamper_.join();
        for (auto* client : {&record_, &silence_}) {
            if (*client)
                server_detail::stop(**client);
            client->reset();
        }
    }

    std::filesystem::path file_;
    std::optional<pid_t> silence_;
    std::optional<pid_t> record_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex stamps_mutex_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::uintmax_t>> stamps_;
    std::thread stamper_;
};

} // namespace ostavel::testing
