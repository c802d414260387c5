#include "devices/windows/waveout_speaker.h"

#include "devices/speaker/speaker.h"
#include "devices/speaker/speaker_stream.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <mmsystem.h>

#include <array>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace ostavel::devices {

namespace {

using namespace std::chrono_literals;

constexpr int sample_rate = 48000;
// 10 ms a buffer, four of them queued: the device always has 30 ms or more to play while the
// next one is rendered, which the system's mixer needs, and changes are heard within 40 ms.
constexpr int buffer_samples = 480;
constexpr std::size_t buffer_count = 4;
// How long the closing waits for the last fade to be played before it closes regardless.
constexpr auto longest_fade_out = 250ms;
// How far the time of the samples may stray from what the device's count of samples played says
// before it is put right: more than the count's own unevenness (the mixer wakes every 10 to 20
// ms), less than a lateness anyone would hear.
constexpr auto longest_stray = 50ms;

// One waveOut device and its buffers, opened and let go together. The device signals `event` as
// each buffer is played out.
class OpenDevice {
public:
    OpenDevice() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        if (event_ == nullptr)
            return;
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = sample_rate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = format.nChannels * format.wBitsPerSample / 8;
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(event_), 0,
                        CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return;
        }
        for (std::size_t i = 0; i < buffer_count; ++i) {
            samples_[i].assign(buffer_samples, 0);
            headers_[i].lpData = reinterpret_cast<LPSTR>(samples_[i].data());
            headers_[i].dwBufferLength = buffer_samples * sizeof(std::int16_t);
            if (waveOutPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
                release();
                return;
            }
            prepared_ = i + 1;
            // Unplayed, so that the first look hands every buffer to the device.
            headers_[i].dwFlags |= WHDR_DONE;
        }
    }
    ~OpenDevice() { release(); }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    bool ok() const { return device_ != nullptr; }

    // Renders into each buffer the device has played out and hands it back; whether the device
    // took them all.
    template <typename Render> bool refill(Render render) {
        for (std::size_t i = 0; i < buffer_count; ++i) {
            if ((headers_[i].dwFlags & WHDR_DONE) == 0)
                continue;
            headers_[i].dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
            render(std::span{samples_[i]});
            if (waveOutWrite(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
                return false;
        }
        return true;
    }
    // Samples played since the device was opened, counted modulo 2^32 (a day at 48 kHz).
    std::uint32_t samples_played() const {
        MMTIME time{};
        time.wType = TIME_SAMPLES;
        if (waveOutGetPosition(device_, &time, sizeof(time)) != MMSYSERR_NOERROR ||
            time.wType != TIME_SAMPLES)
            return 0;
        return time.u.sample;
    }
    // Waits for a buffer to be played out, at most `longest`.
    void wait(std::chrono::milliseconds longest) const {
        WaitForSingleObject(event_, static_cast<DWORD>(longest.count()));
    }

private:
    void release() {
        if (device_ != nullptr) {
            waveOutReset(device_);
            for (std::size_t i = 0; i < prepared_; ++i)
                waveOutUnprepareHeader(device_, &headers_[i], sizeof(WAVEHDR));
            waveOutClose(device_);
            device_ = nullptr;
        }
        if (event_ != nullptr)
            CloseHandle(event_);
        event_ = nullptr;
    }

    HANDLE event_;
    HWAVEOUT device_ = nullptr;
    std::array<WAVEHDR, buffer_count> headers_{};
    std::array<std::vector<std::int16_t>, buffer_count> samples_;
    std::size_t prepared_ = 0;
};

} // namespace

// What the game's thread and the device's thread share. The device's thread holds it until the
// device is closed, so it outlives a speaker destroyed while closing goes on.
struct WaveOutSpeaker::DeviceKeeper {
    enum class State { opening, open, failed, closed };
    enum class Ending { no_device, quiet, closing };

    explicit DeviceKeeper(std::chrono::milliseconds quiet) : quiet_spell(quiet) {}

    void push(SpeakerChange change);
    void keep_device();
    Ending play_on_device(bool first);
    bool play_until_quiet(OpenDevice& device);
    void render_ahead(const OpenDevice& device, std::span<std::int16_t> out);
    void let_fade_out(OpenDevice& device);
    bool wait_for_sound();
    void set_state(State next);
    void wait_for_close_request();
    bool closing();

    const std::chrono::milliseconds quiet_spell;
    ChangeQueue changes;
    // The device thread's alone.
    std::optional<SpeakerStream> stream;
    StreamSignals signals;
    // Samples the stream has rendered since the device opened.
    std::int64_t rendered = 0;
    // When the stream's first sample was played, as the device's sample clock tells it.
    std::optional<SteadyTime> line_start;
    std::atomic<bool> device_open{false};

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::opening;
    bool close_requested = false;
};

void WaveOutSpeaker::DeviceKeeper::push(SpeakerChange change) {
    changes.push(change);
    // Taken under the lock so that a thread about to sleep with the device closed cannot miss it.
    { const std::lock_guard lock(mutex); }
    changed.notify_all();
}

// Opens the device at once, and again for the first note after every quiet spell; with no
// device the first time, the speaker stays silent for good.
void WaveOutSpeaker::DeviceKeeper::keep_device() {
    for (bool first = true;; first = false) {
        const Ending ending = play_on_device(first);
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

WaveOutSpeaker::DeviceKeeper::Ending WaveOutSpeaker::DeviceKeeper::play_on_device(bool first) {
    OpenDevice device;
    if (!device.ok()) {
        if (first)
            set_state(State::failed);
        else
            changes.clear(); // the next note tries again
        return Ending::no_device;
    }
    // The first device is opened at the start, before any note; the others are opened by a
    // note, which with those after it waits for the device instead of being cut.
    stream.emplace(sample_rate, buffer_samples, signals);
    rendered = 0;
    line_start.reset();
    device_open = true;
    if (first)
        set_state(State::open);
    const bool quiet = play_until_quiet(device);
    if (!quiet)
        let_fade_out(device);
    device_open = false;
    return quiet ? Ending::quiet : Ending::closing;
}

// Keeps the device playing until the stream has been exact silence for the quiet spell with
// nothing waiting (true), or closing is asked or the device fails (false).
bool WaveOutSpeaker::DeviceKeeper::play_until_quiet(OpenDevice& device) {
    auto mark = stream->renders_begun();
    auto quiet_from = std::chrono::steady_clock::now();
    const auto render = [&](std::span<std::int16_t> out) { render_ahead(device, out); };
    while (!closing()) {
        if (!device.refill(render))
            return false;
        device.wait(quiet_spell / 4);
        const auto now = std::chrono::steady_clock::now();
        if (stream->busy_since(mark)) {
            mark = stream->renders_begun();
            quiet_from = now;
            continue;
        }
        // The renders happen on this thread: nothing can be taken between this look and the
        // closing, and a change pushed meanwhile waits in the queue for the next device.
        if (now - quiet_from >= quiet_spell && stream->renders_begun() != mark && changes.empty())
            return true;
    }
    return false;
}

// The buffers are rendered well ahead of being played, and not at an even pace: the device hands
// back several at once when it starts, and more or fewer as its mixer wakes. So the stream is not
// told the time of each render but the time its next sample is played at (less the depth of the
// queue, a constant), on a line drawn by the device's own sample clock: straight, so that every
// note and every rest keeps its length. The device's count of samples played puts the line
// right again should it stray far from it (the device stalled, or its clock drifted).
void WaveOutSpeaker::DeviceKeeper::render_ahead(const OpenDevice& device, std::span<std::int16_t> out) {
    using Duration = std::chrono::steady_clock::duration;
    const auto samples = [](std::int64_t count) {
        return std::chrono::duration_cast<Duration>(
            std::chrono::duration<double>(static_cast<double>(count) / sample_rate));
    };
    const auto queued =
        static_cast<std::int64_t>(static_cast<std::uint32_t>(rendered) - device.samples_played());
    const SteadyTime played_at = std::chrono::steady_clock::now() +
                                 samples(queued - std::int64_t{buffer_count * buffer_samples});
    SteadyTime on_line = line_start ? *line_start + samples(rendered) : played_at;
    if (!line_start || on_line - played_at > longest_stray || played_at - on_line > longest_stray) {
        line_start = played_at - samples(rendered);
        on_line = played_at;
    }
    stream->render(out, on_line, changes);
    rendered += static_cast<std::int64_t>(out.size());
}

// The stop asked last is placed a little ahead in the stream; closing before it is played would
// cut the note short with a click.
void WaveOutSpeaker::DeviceKeeper::let_fade_out(OpenDevice& device) {
    const auto mark = stream->renders_begun();
    const auto give_up = std::chrono::steady_clock::now() + longest_fade_out;
    const auto render = [&](std::span<std::int16_t> out) { render_ahead(device, out); };
    while (!stream->quiet_since(mark) && std::chrono::steady_clock::now() < give_up) {
        if (!device.refill(render))
            return;
        device.wait(10ms);
    }
    // What was rendered last is still queued: let it play out, the fade's end among it.
    std::this_thread::sleep_for(
        std::chrono::milliseconds{buffer_count * buffer_samples * 1000 / sample_rate});
}

// Sleeps with the device closed until a change needs it (true) or closing is asked with none
// waiting (false). Silences alone change nothing for a silent speaker and are let go.
bool WaveOutSpeaker::DeviceKeeper::wait_for_sound() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return close_requested || !changes.empty(); });
        if (!changes.discard_if_all_silent())
            return true;
        if (close_requested)
            return false;
    }
}

void WaveOutSpeaker::DeviceKeeper::set_state(State next) {
    {
        const std::lock_guard lock(mutex);
        state = next;
    }
    changed.notify_all();
}

void WaveOutSpeaker::DeviceKeeper::wait_for_close_request() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return close_requested; });
}

bool WaveOutSpeaker::DeviceKeeper::closing() {
    const std::lock_guard lock(mutex);
    return close_requested;
}

WaveOutSpeaker::WaveOutSpeaker(std::chrono::milliseconds quiet_spell, SteadyClock change_stamps)
    : stamps_(std::move(change_stamps)), device_keeper_(std::make_shared<DeviceKeeper>(quiet_spell)) {
    try {
        keeper_ = std::thread([keeper = device_keeper_] { keeper->keep_device(); });
    } catch (const std::system_error&) {
        // No thread, no sound: the game plays on silently.
        device_keeper_->set_state(DeviceKeeper::State::failed);
    }
}

WaveOutSpeaker::~WaveOutSpeaker() {
    silence();
    request_close();
    if (keeper_.joinable())
        keeper_.detach();
}

void WaveOutSpeaker::sound(std::int16_t hertz) {
    assert(hertz >= lowest_timer_hertz);
    device_keeper_->push({stamp(), timer_pitch(hertz)});
}

void WaveOutSpeaker::silence() {
    device_keeper_->push({stamp(), 0.0});
}

std::chrono::steady_clock::time_point WaveOutSpeaker::stamp() const {
    return stamps_ ? stamps_() : std::chrono::steady_clock::now();
}

bool WaveOutSpeaker::wait_until_open() {
    std::unique_lock lock(device_keeper_->mutex);
    device_keeper_->changed.wait(lock, [this] { return device_keeper_->state != DeviceKeeper::State::opening; });
    return device_keeper_->state == DeviceKeeper::State::open;
}

bool WaveOutSpeaker::device_open() const {
    return device_keeper_->device_open;
}

void WaveOutSpeaker::close() {
    silence();
    request_close();
    if (keeper_.joinable())
        keeper_.join();
}

void WaveOutSpeaker::request_close() {
    {
        const std::lock_guard lock(device_keeper_->mutex);
        device_keeper_->close_requested = true;
    }
    device_keeper_->changed.notify_all();
}

std::unique_ptr<Speaker> open_speaker(SteadyClock change_stamps) {
    return std::make_unique<WaveOutSpeaker>(WaveOutSpeaker::default_quiet_spell,
                                            std::move(change_stamps));
}

} // namespace ostavel::devices
