#include "devices/speaker/sdl_speaker.h"

#include "devices/speaker/sdl_library.h"
#include "devices/speaker/speaker.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ostavel::devices {

namespace {

// SDL 2.26's dummy driver rounds the buffer up to a power of two and then asks its callback for
// that many samples into the buffer it allocated for the size asked (480 overran it by 64
// bytes): it is asked for a power of two.
constexpr Uint16 dummy_driver_buffer_samples = 1024;
// How deep a device's ring is taken to be, at least: deeper than the two buffers SDL's drivers
// keep, and than the tests' card's ring of four, with a little to spare. SDL 2.32, unlike 2.26, returns from SDL_OpenAudioDevice only once the device's
// thread runs, and that thread writes silence into the device for as long as it is paused: by
// the time the keeper starts it, the ring may be full already and the callbacks come at the
// device's pace from the first. The burst then shows one buffer, however deep the ring, and an end
// that trusted it would cut the last note off.
constexpr std::chrono::milliseconds least_sdl_ring{100};

// SDL's audio subsystem is one per process, and SDL may not open or close devices from two
// threads at once (a speaker still closing in the background while a new one opens).
std::mutex& sdl_audio_guard() {
    static std::mutex guard;
    return guard;
}

void discard_sdl_log(void*, int, SDL_LogPriority, const char*) {}

void discard_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// libasound prints its own complaints (no card, no configuration) to standard error unless its
// error handler is replaced. It is reached by name, the way SDL itself loads it, so the game need
// not link it; it stays loaded, so SDL's load finds this same copy with the handler in place.
void quiet_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr)
        return;
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    const auto set_handler =
        reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr)
        set_handler(discard_alsa_error);
}

// The SDL calls the speaker makes. SDL is loaded when the device is opened, on the speaker's own
// thread, not linked: with the forty-odd libraries it brings (X11, Wayland, PulseAudio, codecs)
// it took about three times as long to load as the rest of the game's start, all of it before
// the first question.
struct SdlCalls {
    decltype(&::SDL_LogSetOutputFunction) log_set_output_function;
    decltype(&::SDL_SetHint) set_hint;
    decltype(&::SDL_InitSubSystem) init_subsystem;
    decltype(&::SDL_QuitSubSystem) quit_subsystem;
    decltype(&::SDL_WasInit) was_init;
    decltype(&::SDL_Quit) quit;
    decltype(&::SDL_OpenAudioDevice) open_audio_device;
    decltype(&::SDL_CloseAudioDevice) close_audio_device;
    decltype(&::SDL_PauseAudioDevice) pause_audio_device;
    decltype(&::SDL_LockAudioDevice) lock_audio_device;
    decltype(&::SDL_UnlockAudioDevice) unlock_audio_device;
    decltype(&::SDL_GetCurrentAudioDriver) current_audio_driver;
    // SDL 2.0.16 and later; nothing before.
    decltype(&::SDL_TLSCleanup) tls_cleanup;
};

template <typename Function> bool find(void* library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(dlsym(library, name));
    return into != nullptr;
}

std::optional<SdlCalls> load_sdl() {
    void* library = open_first_library(sdl_library_names());
    if (library == nullptr)
        return std::nullopt;
    SdlCalls calls{};
    const bool complete =
        find(library, "SDL_LogSetOutputFunction", calls.log_set_output_function) &&
        find(library, "SDL_SetHint", calls.set_hint) &&
        find(library, "SDL_InitSubSystem", calls.init_subsystem) &&
        find(library, "SDL_QuitSubSystem", calls.quit_subsystem) &&
        find(library, "SDL_WasInit", calls.was_init) && find(library, "SDL_Quit", calls.quit) &&
        find(library, "SDL_OpenAudioDevice", calls.open_audio_device) &&
        find(library, "SDL_CloseAudioDevice", calls.close_audio_device) &&
        find(library, "SDL_PauseAudioDevice", calls.pause_audio_device) &&
        find(library, "SDL_LockAudioDevice", calls.lock_audio_device) &&
        find(library, "SDL_UnlockAudioDevice", calls.unlock_audio_device) &&
        find(library, "SDL_GetCurrentAudioDriver", calls.current_audio_driver);
    if (!complete)
        return std::nullopt;
    find(library, "SDL_TLSCleanup", calls.tls_cleanup);
    return calls;
}

// Loaded once, by the first speaker that opens a device, and kept for the rest of the run: the
// libraries SDL brings may leave handlers behind that must not be unloaded. Nothing when the
// system has no SDL2.
const SdlCalls* sdl() {
    static const std::optional<SdlCalls> calls = load_sdl();
    return calls ? &*calls : nullptr;
}

void quiet_sdl(const SdlCalls& sdl) {
    sdl.log_set_output_function(discard_sdl_log, nullptr);
    // The game handles its own signals; SDL would turn SIGINT and SIGTERM into events nobody
    // reads, and the game could no longer be interrupted.
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.set_hint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Ostavel");
}

// The audio subsystem and one playback device, held together and let go together. SDL's audio
// thread calls the keeper's source for every buffer, at the device's pace.
class SdlDevice final : public SoundDevice {
public:
    SdlDevice(const SdlCalls& sdl, SteadyClock clock, SampleSource& source)
        : sdl_(sdl), clock_(std::move(clock)), source_(source) {
        const std::lock_guard lock(sdl_audio_guard());
        quiet_sdl(sdl_);
        quiet_alsa();
        if (sdl_.init_subsystem(SDL_INIT_AUDIO) != 0)
            return;
        subsystem_ = true;
        SDL_AudioSpec wanted{};
        wanted.freq = device_sample_rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        const char* driver = sdl_.current_audio_driver();
        wanted.samples = driver != nullptr && std::strcmp(driver, "dummy") == 0
                             ? dummy_driver_buffer_samples
                             : Uint16{device_buffer_samples};
        wanted.callback = fill;
        wanted.userdata = this;
        // Another rate or buffer size is fine; SDL converts anything else to what the card takes.
        id_ = sdl_.open_audio_device(nullptr, 0, &wanted, &obtained_,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE |
                                         SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        scratch_.resize(static_cast<std::size_t>(std::max<int>(1, obtained_.samples)));
    }
    ~SdlDevice() override {
        const std::lock_guard lock(sdl_audio_guard());
        if (id_ != 0)
            sdl_.close_audio_device(id_);
        if (subsystem_)
            sdl_.quit_subsystem(SDL_INIT_AUDIO);
        // SDL keeps some state (hints, the events its audio brought up) until it is quit as a
        // whole; nothing else in the game uses SDL.
        if (sdl_.was_init(SDL_INIT_EVERYTHING) == 0)
            sdl_.quit();
        // SDL keeps what it knows of each thread (the last error, which every failed opening
        // sets) and frees it by itself only when a thread it started ends: on the keeper's
        // thread, which opens and closes every device, it is let go after each closing.
        if (sdl_.tls_cleanup != nullptr)
            sdl_.tls_cleanup();
    }
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    bool ok() const { return id_ != 0; }
    int sample_rate() const override { return obtained_.freq; }
    int buffer_samples() const override { return obtained_.samples; }
    std::chrono::microseconds least_ring() const override { return least_sdl_ring; }
    void play() override { sdl_.pause_audio_device(id_, 0); }
    // SDL's own thread calls back; the keeper only waits meanwhile.
    bool serve(std::chrono::milliseconds longest, const Nap& nap) override {
        nap(longest);
        return true;
    }
    bool pause_if(const std::function<bool()>& quiet) override {
        sdl_.lock_audio_device(id_);
        const bool pausing = quiet();
        if (pausing)
            sdl_.pause_audio_device(id_, 1);
        sdl_.unlock_audio_device(id_);
        return pausing;
    }

private:
    static void fill(void* userdata, Uint8* bytes, int length) {
        auto& device = *static_cast<SdlDevice*>(userdata);
        const SteadyTime now = device.clock_();
        const auto samples = static_cast<std::size_t>(length) / sizeof(std::int16_t);
        // SDL asks for the buffer it promised; should it ever ask for more, one render still
        // covers the whole callback, so that the stream sees the device's pace as it is.
        if (device.scratch_.size() < samples)
            device.scratch_.resize(samples);
        const auto part = std::span{device.scratch_}.first(samples);
        device.source_.render(part, now);
        std::memcpy(bytes, part.data(), part.size_bytes());
    }

    const SdlCalls& sdl_;
    const SteadyClock clock_;
    SampleSource& source_;
    std::vector<std::int16_t> scratch_;
    bool subsystem_ = false;
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec obtained_{};
};

// SDL2's audio, loaded by the first opening.
class SdlSystem final : public SoundSystem {
public:
    explicit SdlSystem(SteadyClock clock) : clock_(std::move(clock)) {}

    std::unique_ptr<SoundDevice> open(SampleSource& source) override {
        const SdlCalls* calls = sdl();
        if (calls == nullptr)
            return nullptr;
        auto device = std::make_unique<SdlDevice>(*calls, clock_, source);
        // No device: SDL is let go at once. Kept, its audio subsystem would go on looking for a
        // card (ALSA's hotplug thread wakes ten times a second) for the whole game.
        if (!device->ok())
            return nullptr;
        return device;
    }

private:
    const SteadyClock clock_;
};

// Every signal blocked in this thread while it lives. A thread started meanwhile keeps that mask,
// and so do the threads SDL and the sound libraries start from it: the process's signals then
// always reach the game's own thread, where they interrupt the waits that must notice them.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The keeper's thread is started with every signal blocked, and so are the threads SDL starts
// from it.
std::unique_ptr<DeviceKeeper> start_keeper(SteadyClock clock, std::chrono::milliseconds quiet_spell,
                                           SteadyClock change_stamps) {
    const SignalsBlocked blocked;
    auto stamps = change_stamps ? std::move(change_stamps) : clock;
    return std::make_unique<DeviceKeeper>(std::make_unique<SdlSystem>(std::move(clock)),
                                          quiet_spell, std::move(stamps));
}

} // namespace

SdlSpeaker::SdlSpeaker(SteadyClock clock, std::chrono::milliseconds quiet_spell,
                       SteadyClock change_stamps)
    : keeper_(start_keeper(std::move(clock), quiet_spell, std::move(change_stamps))) {}

SdlSpeaker::~SdlSpeaker() = default;

void SdlSpeaker::sound(std::int16_t hertz) {
    assert(hertz >= lowest_timer_hertz);
    keeper_->push(timer_pitch(hertz));
}

void SdlSpeaker::silence() {
    keeper_->push(0.0);
}

bool SdlSpeaker::wait_until_open() {
    return keeper_->wait_until_open();
}

bool SdlSpeaker::end() {
    return keeper_->end();
}

void SdlSpeaker::close() {
    keeper_->close();
}

void SdlSpeaker::fade_out_for_exit() {
    DeviceKeeper::hush_latest_for_exit();
}

std::unique_ptr<DeviceSpeaker> open_speaker(SteadyClock change_stamps) {
    return std::make_unique<SdlSpeaker>([] { return std::chrono::steady_clock::now(); },
                                        default_quiet_spell, std::move(change_stamps));
}

void fade_out_for_exit() {
    SdlSpeaker::fade_out_for_exit();
}

} // namespace ostavel::devices
