#include "devices/speaker/sdl_speaker.h"

#include "devices/speaker/sdl_library.h"
#include "devices/speaker/speaker.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace ostavel::devices {

namespace {

constexpr int requested_sample_rate = 48000;
// 20 ms a buffer at 48 kHz. A change is heard the depth of the device's ring after it is made
// (a card rings two buffers) and a buffer more, and each buffer costs the audio thread and a
// sound server a wake-up. With buffers of 10 ms a beep came 17 ms sooner through PulseAudio
// (30 on a card), but on two busy cores PulseAudio ran out of them within the Weaving's notes in
// every play: a gap in a note is heard, a beep a little later hardly.
constexpr Uint16 requested_buffer_samples = 960;
// SDL 2.26's dummy driver rounds the buffer up to a power of two and then asks its callback for
// that many samples into the buffer it allocated for the size asked (480 overran it by 64
// bytes): it is asked for a power of two.
constexpr Uint16 dummy_driver_buffer_samples = 1024;
// How long the closing waits for the last fade to be heard before it closes regardless: the
// notes may be late by as long as they waited for the device.
constexpr auto longest_fade_out = SpeakerStream::longest_wait + std::chrono::milliseconds{250};
// How long a device just opened may take to show its pace before it counts as open all the same.
constexpr auto longest_settling = std::chrono::milliseconds{1000};
// How long the program's end waits for the sound still to be heard: a note just ended (its end
// is placed a little ahead), or one made while the device was still opening.
constexpr auto longest_normal_ending = std::chrono::milliseconds{1000};
// How long an end by a signal waits for the fade to be heard.
constexpr auto longest_sudden_ending = std::chrono::milliseconds{200};

// Polls `done` every couple of milliseconds for at most `longest`; whether it came true. Used
// only on the device's own thread, where waiting harms nobody.
template <typename Condition> bool wait_briefly(std::chrono::milliseconds longest, Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + longest;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    return true;
}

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

// The audio subsystem and one playback device, held together and let go together.
class OpenDevice {
public:
    OpenDevice(const SdlCalls& sdl, SDL_AudioCallback fill, void* userdata) : sdl_(sdl) {
        const std::lock_guard lock(sdl_audio_guard());
        quiet_sdl(sdl_);
        quiet_alsa();
        if (sdl_.init_subsystem(SDL_INIT_AUDIO) != 0)
            return;
        subsystem_ = true;
        SDL_AudioSpec wanted{};
        wanted.freq = requested_sample_rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        const char* driver = sdl_.current_audio_driver();
        wanted.samples = driver != nullptr && std::strcmp(driver, "dummy") == 0
                             ? dummy_driver_buffer_samples
                             : requested_buffer_samples;
        wanted.callback = fill;
        wanted.userdata = userdata;
        // Another rate or buffer size is fine; SDL converts anything else to what the card takes.
        id_ = sdl_.open_audio_device(nullptr, 0, &wanted, &obtained_,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE |
                                         SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    }
    ~OpenDevice() {
        const std::lock_guard lock(sdl_audio_guard());
        if (id_ != 0)
            sdl_.close_audio_device(id_);
        if (subsystem_)
            sdl_.quit_subsystem(SDL_INIT_AUDIO);
        // SDL keeps some state (hints, the events its audio brought up) until it is quit as a
        // whole; nothing else in the game uses SDL.
        if (sdl_.was_init(SDL_INIT_EVERYTHING) == 0)
            sdl_.quit();
    }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    bool ok() const { return id_ != 0; }
    int sample_rate() const { return obtained_.freq; }
    int buffer_samples() const { return obtained_.samples; }
    void play() { sdl_.pause_audio_device(id_, 0); }
    // Pauses the device if `quiet` holds while its callback cannot run, so that no callback takes
    // a change after it was found quiet; whether it paused.
    template <typename Condition> bool pause_if(Condition quiet) {
        sdl_.lock_audio_device(id_);
        const bool pausing = quiet();
        if (pausing)
            sdl_.pause_audio_device(id_, 1);
        sdl_.unlock_audio_device(id_);
        return pausing;
    }

private:
    const SdlCalls& sdl_;
    bool subsystem_ = false;
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec obtained_{};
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

} // namespace

namespace {

// What the program's end needs of a speaker, read and written without a lock: an end by a signal
// reaches it from the signal handler.
struct EndOfSound {
    StreamSignals signals;
    std::atomic<bool> device_playing{false};

    // Fades the note out where it is and waits for the fade to come out of the device's ring.
    void hush_and_wait();
};
static_assert(std::atomic<bool>::is_always_lock_free);

// The speaker that an end by a signal fades out. A signal handler has nothing else to reach it
// by; the speaker sets it while it lives.
std::atomic<EndOfSound*> speaker_to_hush{nullptr};
static_assert(std::atomic<EndOfSound*>::is_always_lock_free);

} // namespace

// Keeps the device on a thread of its own: opens it, plays it until a quiet spell, closes it and
// opens it again for the next note. The game's thread pushes changes to it and SDL's audio
// callback renders from it. Its thread holds it until the device is closed, so it outlives a
// speaker destroyed while closing goes on.
struct SdlSpeaker::DeviceKeeper {
    enum class State { opening, open, failed, closed };
    enum class Ending { no_device, quiet, closing };

    DeviceKeeper(SteadyClock steady_clock, std::chrono::milliseconds quiet,
                 SteadyClock change_stamps)
        : clock(std::move(steady_clock)), stamps(change_stamps ? std::move(change_stamps) : clock),
          quiet_spell(quiet) {}

    static void fill(void* userdata, Uint8* bytes, int length);
    void push(double hertz);
    void keep_device();
    Ending play_on_device(const SdlCalls* calls, bool first);
    bool play_until_quiet(OpenDevice& device);
    bool wait_for_sound();
    void set_state(State next);
    bool in_state(State asked);
    void wait_for_close_request();
    void let_fade_out() const;
    void finish_sound();

    const SteadyClock clock;
    const SteadyClock stamps;
    const std::chrono::milliseconds quiet_spell;
    ChangeQueue changes;
    // The stamp of the latest change pushed; the game's thread alone touches it.
    SteadyTime last_stamp{};
    // Made by the keeper before each device plays; from then on the audio callback's alone until
    // the device is closed.
    std::optional<SpeakerStream> stream;
    std::vector<std::int16_t> scratch;
    // What outlives each opening of the device, for the program's end.
    EndOfSound end;
    StreamSignals& signals = end.signals;
    std::atomic<bool>& device_playing = end.device_playing;

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::opening;
    bool close_requested = false;
};

namespace {

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sleeps a millisecond at a time until `done`, for at most `longest`. Only async-signal-safe
// calls: the end by a signal waits here too.
template <typename Condition> void wait_safely(std::chrono::milliseconds longest, Condition done) {
    const std::int64_t give_up =
        monotonic_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(longest).count();
    while (!done() && monotonic_ns() < give_up) {
        timespec millisecond{0, 1'000'000};
        nanosleep(&millisecond, nullptr);
    }
}

} // namespace

void SdlSpeaker::DeviceKeeper::fill(void* userdata, Uint8* bytes, int length) {
    auto& keeper = *static_cast<DeviceKeeper*>(userdata);
    const SteadyTime now = keeper.clock();
    const auto samples = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    // SDL asks for the buffer it promised; should it ever ask for more, one render still covers
    // the whole callback, so that the stream sees the device's pace as it is.
    if (keeper.scratch.size() < samples)
        keeper.scratch.resize(samples);
    const auto part = std::span{keeper.scratch}.first(samples);
    keeper.stream->render(part, now, keeper.changes);
    std::memcpy(bytes, part.data(), part.size_bytes());
}

void SdlSpeaker::DeviceKeeper::push(double hertz) {
    // A stamp taken from a pause's deadline may stand before the one pushed just before it.
    last_stamp = std::max(last_stamp, stamps());
    changes.push({last_stamp, hertz});
    // Taken under the lock so that a keeper about to sleep with the device closed cannot miss it.
    { const std::lock_guard lock(mutex); }
    changed.notify_all();
}

// Opens the device at once, and again for the first note after every quiet spell; with no
// device the first time, the speaker stays silent for good.
void SdlSpeaker::DeviceKeeper::keep_device() {
    const SdlCalls* calls = sdl();
    for (bool first = true;; first = false) {
        const Ending ending = play_on_device(calls, first);
        if (ending == Ending::closing)
            break;
        if (ending == Ending::no_device && first) {
            wait_for_close_request();
            break;
        }
        if (!wait_for_sound())
            break;
    }
    set_state(State::closed);
}

SdlSpeaker::DeviceKeeper::Ending SdlSpeaker::DeviceKeeper::play_on_device(const SdlCalls* calls,
                                                                          bool first) {
    std::optional<OpenDevice> device;
    if (calls != nullptr)
        device.emplace(*calls, fill, this);
    if (!device || !device->ok()) {
        // No device: SDL is let go at once. Kept, its audio subsystem would go on looking for a
        // card (ALSA's hotplug thread wakes ten times a second) for the whole game.
        device.reset();
        if (first)
            set_state(State::failed);
        else
            changes.clear(); // the next note tries again
        return Ending::no_device;
    }
    // Every opening alike, the first too: changes made while the device opens and fills its ring
    // wait in the queue, and are placed, whole and a little late, once it plays at its pace.
    stream.emplace(device->sample_rate(), device->buffer_samples(), signals);
    scratch.resize(std::max(1, device->buffer_samples()));
    device->play();
    wait_briefly(longest_settling, [this] { return stream->settled(); });
    device_playing = true;
    if (first)
        set_state(State::open);
    const bool quiet = play_until_quiet(*device);
    if (!quiet)
        let_fade_out();
    device_playing = false;
    return quiet ? Ending::quiet : Ending::closing;
}

// Keeps the device playing until the stream has been exact silence for the quiet spell, with
// nothing waiting, and pauses it then (true); false when closing is asked.
bool SdlSpeaker::DeviceKeeper::play_until_quiet(OpenDevice& device) {
    auto mark = stream->renders_begun();
    auto quiet_from = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    // Looking four times a spell closes the device within a quarter spell of its end.
    while (!changed.wait_for(lock, quiet_spell / 4, [this] { return close_requested; })) {
        const auto now = std::chrono::steady_clock::now();
        if (stream->busy_since(mark)) {
            mark = stream->renders_begun();
            quiet_from = now;
            continue;
        }
        // A card slower to call back than the look still has the spell counted whole.
        if (now - quiet_from < quiet_spell || stream->renders_begun() == mark)
            continue;
        // The game may push meanwhile; it never waits for the device.
        lock.unlock();
        const bool paused =
            device.pause_if([&] { return !stream->busy_since(mark) && changes.empty(); });
        lock.lock();
        if (paused)
            return true;
    }
    return false;
}

// Sleeps with the device closed until a change needs it (true) or closing is asked with none
// waiting (false). Silences alone change nothing for a silent speaker and are let go.
bool SdlSpeaker::DeviceKeeper::wait_for_sound() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return close_requested || !changes.empty(); });
        if (!changes.discard_if_all_silent())
            return true;
        if (close_requested)
            return false;
    }
}

void SdlSpeaker::DeviceKeeper::set_state(State next) {
    {
        const std::lock_guard lock(mutex);
        state = next;
    }
    changed.notify_all();
}

bool SdlSpeaker::DeviceKeeper::in_state(State asked) {
    const std::lock_guard lock(mutex);
    return state == asked;
}

void SdlSpeaker::DeviceKeeper::wait_for_close_request() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return close_requested; });
}

// The stop asked last is placed a little ahead in the stream, and the device rings a few buffers
// more: closing before the fade has come out of it would cut the note short with a click.
void SdlSpeaker::DeviceKeeper::let_fade_out() const {
    const auto mark = stream->renders_begun();
    wait_briefly(longest_fade_out,
                 [this, mark] { return stream->quiet_since(mark) && signals.heard_out(); });
}

// The program's own end: the sound the game made is let finish (a note ends a little after its
// pause, the device's latency later), and what waited for the device to open is played, for a
// moment at most; what is still sounding then fades out. With nothing left to hear it returns
// at once.
void SdlSpeaker::DeviceKeeper::finish_sound() {
    const auto heard_out = [this] {
        if (in_state(State::failed) || in_state(State::closed))
            return true;
        if (changes.has_sound())
            return false;
        return !device_playing.load() || signals.heard_out();
    };
    if (!wait_briefly(longest_normal_ending, heard_out))
        end.hush_and_wait();
}

// Async-signal-safe.
void EndOfSound::hush_and_wait() {
    signals.hush = true;
    wait_safely(longest_sudden_ending,
                [this] { return !device_playing.load() || signals.heard_out(); });
}

SdlSpeaker::SdlSpeaker(SteadyClock clock, std::chrono::milliseconds quiet_spell,
                       SteadyClock change_stamps)
    : keeper_(
          std::make_shared<DeviceKeeper>(std::move(clock), quiet_spell, std::move(change_stamps))) {
    EndOfSound* none = nullptr;
    speaker_to_hush.compare_exchange_strong(none, &keeper_->end);
    try {
        const SignalsBlocked blocked;
        keeper_thread_ = std::thread([keeper = keeper_] { keeper->keep_device(); });
    } catch (const std::system_error&) {
        // No thread, no sound: the game plays on silently.
        keeper_->set_state(DeviceKeeper::State::failed);
    }
}

SdlSpeaker::~SdlSpeaker() {
    silence();
    keeper_->finish_sound();
    stop_hushing();
    request_close();
    if (keeper_thread_.joinable())
        keeper_thread_.detach();
}

void SdlSpeaker::sound(std::int16_t hertz) {
    assert(hertz >= lowest_timer_hertz);
    keeper_->push(timer_pitch(hertz));
}

void SdlSpeaker::silence() {
    keeper_->push(0.0);
}

bool SdlSpeaker::wait_until_open() {
    std::unique_lock lock(keeper_->mutex);
    keeper_->changed.wait(lock, [this] { return keeper_->state != DeviceKeeper::State::opening; });
    return keeper_->state == DeviceKeeper::State::open;
}

void SdlSpeaker::close() {
    silence();
    stop_hushing();
    request_close();
    if (keeper_thread_.joinable())
        keeper_thread_.join();
}

void SdlSpeaker::fade_out_for_exit() {
    if (EndOfSound* speaker = speaker_to_hush.load())
        speaker->hush_and_wait();
}

void SdlSpeaker::stop_hushing() {
    EndOfSound* mine = &keeper_->end;
    speaker_to_hush.compare_exchange_strong(mine, nullptr);
}

void SdlSpeaker::request_close() {
    {
        const std::lock_guard lock(keeper_->mutex);
        keeper_->close_requested = true;
    }
    keeper_->changed.notify_all();
}

std::unique_ptr<Speaker> open_speaker(SteadyClock change_stamps) {
    return std::make_unique<SdlSpeaker>([] { return std::chrono::steady_clock::now(); },
                                        default_quiet_spell, std::move(change_stamps));
}

void fade_out_for_exit() {
    SdlSpeaker::fade_out_for_exit();
}

} // namespace ostavel::devices
