#include "devices/speaker/sdl_speaker.h"

#include "devices/speaker/sdl_library.h"
#include "devices/speaker/speaker.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace ostavel::devices {

namespace {

constexpr int requested_sample_rate = 48000;
// About 11 ms a buffer at 48 kHz: changes are heard within two of them.
constexpr Uint16 requested_buffer_samples = 512;
// The interval timer's divisor must fit in 16 bits, which it does from 19 Hz up.
constexpr std::int16_t lowest_timer_hertz = 19;
// How long the closing waits for the last fade to be rendered before it closes regardless.
constexpr auto longest_fade_out = std::chrono::milliseconds{250};
// How long a device just opened may take to ask for its first samples before it counts as open
// all the same.
constexpr auto longest_first_callback = std::chrono::milliseconds{1000};
// The most a note made while the device was being opened again is heard late. The dummy and disk
// drivers open within a few milliseconds, well inside the stream's latency, and a sound server
// in tens of them; beyond a fifth of a second a note would be heard apart from the words it goes
// with, and it is cut short instead.
constexpr auto longest_catch_up = std::chrono::milliseconds{200};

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
        find(library, "SDL_UnlockAudioDevice", calls.unlock_audio_device);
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
        wanted.samples = requested_buffer_samples;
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

// What the game's thread, the keeper thread and SDL's audio callback share. The keeper holds it
// until the device is closed, so it outlives a speaker destroyed while closing goes on.
struct SdlSpeaker::Link {
    enum class State { opening, open, failed, closed };
    enum class Ending { no_device, quiet, closing };

    Link(SteadyClock steady_clock, std::chrono::milliseconds quiet)
        : clock(std::move(steady_clock)), quiet_spell(quiet) {}

    static void fill(void* userdata, Uint8* bytes, int length);
    void push(SpeakerChange change);
    void keep_device();
    Ending play_on_device(const SdlCalls* calls, bool first);
    bool play_until_quiet(OpenDevice& device);
    bool wait_for_sound();
    void set_state(State next);
    void wait_for_close_request();
    void let_fade_out() const;

    const SteadyClock clock;
    const std::chrono::milliseconds quiet_spell;
    ChangeQueue changes;
    // Made by the keeper before each device plays; from then on the audio callback's alone until
    // the device is closed.
    std::optional<SpeakerStream> stream;
    std::vector<std::int16_t> scratch;

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::opening;
    bool close_requested = false;
};

void SdlSpeaker::Link::fill(void* userdata, Uint8* bytes, int length) {
    auto& link = *static_cast<Link*>(userdata);
    const SteadyTime now = link.clock();
    auto samples_left = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    // One render per callback, unless SDL ever asks for more than the buffer it promised.
    while (samples_left > 0) {
        const std::size_t count = std::min(samples_left, link.scratch.size());
        const auto part = std::span{link.scratch}.first(count);
        link.stream->render(part, now, link.changes);
        std::memcpy(bytes, part.data(), part.size_bytes());
        bytes += part.size_bytes();
        samples_left -= count;
    }
}

void SdlSpeaker::Link::push(SpeakerChange change) {
    changes.push(change);
    // Taken under the lock so that a keeper about to sleep with the device closed cannot miss it.
    { const std::lock_guard lock(mutex); }
    changed.notify_all();
}

// Opens the device at once, and again for the first note after every quiet spell; with no
// device the first time, the speaker stays silent for good.
void SdlSpeaker::Link::keep_device() {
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

SdlSpeaker::Link::Ending SdlSpeaker::Link::play_on_device(const SdlCalls* calls, bool first) {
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
    // The first device is opened at the start, before any note; the others are opened by a
    // note, which with those after it waits for the device instead of being cut.
    const auto catch_up = first ? std::chrono::milliseconds{0} : longest_catch_up;
    stream.emplace(device->sample_rate(), 2 * device->buffer_samples(), catch_up);
    scratch.resize(std::max(1, static_cast<int>(device->buffer_samples())));
    device->play();
    // Open means playing: the first callback has drawn the line from the clock to the stream,
    // and changes from now on are placed by it.
    wait_briefly(longest_first_callback, [this] { return stream->renders_begun() > 0; });
    if (first)
        set_state(State::open);
    if (play_until_quiet(*device))
        return Ending::quiet;
    let_fade_out();
    return Ending::closing;
}

// Keeps the device playing until the stream has been exact silence for the quiet spell, with
// nothing waiting, and pauses it then (true); false when closing is asked.
bool SdlSpeaker::Link::play_until_quiet(OpenDevice& device) {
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
bool SdlSpeaker::Link::wait_for_sound() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return close_requested || !changes.empty(); });
        if (!changes.discard_if_all_silent())
            return true;
        if (close_requested)
            return false;
    }
}

void SdlSpeaker::Link::set_state(State next) {
    {
        const std::lock_guard lock(mutex);
        state = next;
    }
    changed.notify_all();
}

void SdlSpeaker::Link::wait_for_close_request() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return close_requested; });
}

// The stop asked last is placed a little ahead in the stream; closing before it is rendered
// would cut the note short with a click.
void SdlSpeaker::Link::let_fade_out() const {
    const auto mark = stream->renders_begun();
    wait_briefly(longest_fade_out, [this, mark] { return stream->quiet_since(mark); });
}

SdlSpeaker::SdlSpeaker(SteadyClock clock, std::chrono::milliseconds quiet_spell)
    : link_(std::make_shared<Link>(std::move(clock), quiet_spell)) {
    try {
        const SignalsBlocked blocked;
        keeper_ = std::thread([link = link_] { link->keep_device(); });
    } catch (const std::system_error&) {
        // No thread, no sound: the game plays on silently.
        link_->set_state(Link::State::failed);
    }
}

SdlSpeaker::~SdlSpeaker() {
    silence();
    request_close();
    if (keeper_.joinable())
        keeper_.detach();
}

void SdlSpeaker::sound(std::int16_t hertz) {
    if (hertz <= 0) {
        silence();
        return;
    }
    if (hertz < lowest_timer_hertz)
        return;
    link_->push({link_->clock(), timer_pitch(hertz)});
}

void SdlSpeaker::silence() {
    link_->push({link_->clock(), 0.0});
}

bool SdlSpeaker::wait_until_open() {
    std::unique_lock lock(link_->mutex);
    link_->changed.wait(lock, [this] { return link_->state != Link::State::opening; });
    return link_->state == Link::State::open;
}

void SdlSpeaker::close() {
    silence();
    request_close();
    if (keeper_.joinable())
        keeper_.join();
}

void SdlSpeaker::request_close() {
    {
        const std::lock_guard lock(link_->mutex);
        link_->close_requested = true;
    }
    link_->changed.notify_all();
}

std::unique_ptr<Speaker> open_speaker() {
    return std::make_unique<SdlSpeaker>();
}

} // namespace ostavel::devices
