#include "devices/windows/waveout_speaker.h"

#include "devices/speaker/device_keeper.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ostavel::devices {

namespace {

using namespace std::chrono_literals;

constexpr int sample_rate_hz = device_sample_rate;
// Four buffers of 10 ms queued, as much sound as SDL's ring of two 20 ms buffers: the device
// always has 30 ms or more to play while the next one is rendered, which the system's mixer
// needs, and changes are heard within 40 ms.
constexpr int buffer_samples_each = 480;
constexpr std::size_t buffer_count = 4;
constexpr std::chrono::milliseconds buffer_time{buffer_samples_each * 1000 / sample_rate_hz};
// How far the time of the samples may stray from what the device's count of samples played says
// before it is put right: more than the count's own unevenness (the mixer wakes every 10 to 20
// ms), less than a lateness anyone would hear.
constexpr auto longest_stray = 50ms;

// One waveOut device and its buffers, opened and let go together. The device signals `event` as
// each buffer is played out, and the keeper's thread renders the next into it.
class WaveOutDevice final : public SoundDevice {
public:
    explicit WaveOutDevice(SampleSource& source)
        : source_(source), event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        if (event_ == nullptr)
            return;
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = sample_rate_hz;
        format.wBitsPerSample = 16;
        format.nBlockAlign = format.nChannels * format.wBitsPerSample / 8;
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(event_), 0,
                        CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return;
        }
        for (std::size_t i = 0; i < buffer_count; ++i) {
            samples_[i].assign(buffer_samples_each, 0);
            headers_[i].lpData = reinterpret_cast<LPSTR>(samples_[i].data());
            headers_[i].dwBufferLength = buffer_samples_each * sizeof(std::int16_t);
            if (waveOutPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
                release();
                return;
            }
            prepared_ = i + 1;
            // Unplayed, so that the first look hands every buffer to the device.
            headers_[i].dwFlags |= WHDR_DONE;
        }
    }
    ~WaveOutDevice() override { release(); }
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    bool ok() const { return device_ != nullptr; }
    int sample_rate() const override { return sample_rate_hz; }
    int buffer_samples() const override { return buffer_samples_each; }
    std::chrono::microseconds least_ring() const override {
        return std::chrono::microseconds{1'000'000LL * buffer_samples_each * buffer_count /
                                         sample_rate_hz};
    }
    // Every buffer is handed to the device by the first serve().
    void play() override {}
    // Hands back every buffer played out, and waits for the next to be, a buffer's time at most:
    // the device plays on while the keeper looks, and a request to close is seen within a
    // buffer, whether the device signals or not.
    bool serve(std::chrono::milliseconds longest, const Nap&) override {
        if (!refill())
            return false;
        WaitForSingleObject(event_, static_cast<DWORD>(std::min(longest, buffer_time).count()));
        return true;
    }
    // The renders happen on the keeper's own thread: nothing can be taken between this look and
    // the closing.
    bool pause_if(const std::function<bool()>& quiet) override { return quiet(); }

private:
    // Renders into each buffer the device has played out and hands it back; whether the device
    // took them all.
    bool refill() {
        for (std::size_t i = 0; i < buffer_count; ++i) {
            if ((headers_[i].dwFlags & WHDR_DONE) == 0)
                continue;
            headers_[i].dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
            render_ahead(std::span{samples_[i]});
            if (waveOutWrite(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
                return false;
        }
        return true;
    }

    // The buffers are rendered well ahead of being played, and not at an even pace: the device
    // hands back several at once when it starts, and more or fewer as its mixer wakes. So the
    // stream is not told the time of each render but the time its next sample is played at (less
    // the depth of the queue, a constant), on a line drawn by the device's own sample clock:
    // straight, so that every note and every rest keeps its length. The device's count of
    // samples played puts the line right again should it stray far from it (the device stalled,
    // or its clock drifted).
    void render_ahead(std::span<std::int16_t> out) {
        using Duration = std::chrono::steady_clock::duration;
        const auto samples = [](std::int64_t count) {
            return std::chrono::duration_cast<Duration>(
                std::chrono::duration<double>(static_cast<double>(count) / sample_rate_hz));
        };
        const auto queued =
            static_cast<std::int64_t>(static_cast<std::uint32_t>(rendered_) - samples_played());
        const SteadyTime played_at =
            std::chrono::steady_clock::now() +
            samples(queued - std::int64_t{buffer_count * buffer_samples_each});
        SteadyTime on_line = line_start_ ? *line_start_ + samples(rendered_) : played_at;
        if (!line_start_ || on_line - played_at > longest_stray ||
            played_at - on_line > longest_stray) {
            line_start_ = played_at - samples(rendered_);
            on_line = played_at;
        }
        source_.render(out, on_line);
        rendered_ += static_cast<std::int64_t>(out.size());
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

    SampleSource& source_;
    HANDLE event_;
    HWAVEOUT device_ = nullptr;
    std::array<WAVEHDR, buffer_count> headers_{};
    std::array<std::vector<std::int16_t>, buffer_count> samples_;
    std::size_t prepared_ = 0;
    // Samples rendered since the device opened.
    std::int64_t rendered_ = 0;
    // When the stream's first sample was played, as the device's sample clock tells it.
    std::optional<SteadyTime> line_start_;
};

class WaveOutSystem final : public SoundSystem {
public:
    std::unique_ptr<SoundDevice> open(SampleSource& source) override {
        auto device = std::make_unique<WaveOutDevice>(source);
        if (!device->ok())
            return nullptr;
        return device;
    }
};

} // namespace

WaveOutSpeaker::WaveOutSpeaker(std::chrono::milliseconds quiet_spell, SteadyClock change_stamps)
    : keeper_(std::make_unique<DeviceKeeper>(std::make_unique<WaveOutSystem>(), quiet_spell,
                                             std::move(change_stamps))) {}

WaveOutSpeaker::~WaveOutSpeaker() = default;

void WaveOutSpeaker::sound(std::int16_t hertz) {
    assert(hertz >= lowest_timer_hertz);
    keeper_->push(timer_pitch(hertz));
}

void WaveOutSpeaker::silence() {
    keeper_->push(0.0);
}

bool WaveOutSpeaker::end() {
    return keeper_->end();
}

bool WaveOutSpeaker::wait_until_open() {
    return keeper_->wait_until_open();
}

bool WaveOutSpeaker::device_open() const {
    return keeper_->device_open();
}

void WaveOutSpeaker::close() {
    keeper_->close();
}

std::unique_ptr<DeviceSpeaker> open_speaker(SteadyClock change_stamps) {
    return std::make_unique<WaveOutSpeaker>(default_quiet_spell, std::move(change_stamps));
}

} // namespace ostavel::devices
