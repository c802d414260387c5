// A sound card for the tests, as an ALSA plugin: SDL's own ALSA driver opens it and plays into
// it exactly as it plays into a card's ring. Like a card, it takes samples into a ring of a fixed
// number of periods, starts playing with the first one, drains the ring in real time on the
// monotonic clock, wakes the writer when a period's room has been played, runs dry when the
// writer is late, and loses what it holds when it is stopped. It can be made slow to open and to
// close, as sound servers and wireless sinks are.
//
// Everything that reaches the ring is written to a recording, with the times the card opened,
// started, stopped, ran dry and closed: the time each sample is heard follows from them
// (tests/devices/speaker/virtual_card.h reads it back). Configured as
//
//   pcm.!default { type ostavel_card periods 4 open_delay_ms 300 close_delay_ms 0
//                  recording "/tmp/heard.rec" }

#include "testing/virtual_card_recording.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

using ostavel::testing::card_rate;
using ostavel::testing::CardRecord;
using Kind = ostavel::testing::CardRecord::Kind;

std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleep_ms(long milliseconds) {
    timespec length{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    while (nanosleep(&length, &length) != 0 && errno == EINTR) {
    }
}

timespec to_timespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

struct Settings {
    long periods = 2;
    long open_delay_ms = 0;
    long close_delay_ms = 0;
    std::string recording;
};

class Card {
public:
    Card(const Settings& settings, int recording, int timer)
        : settings_(settings), recording_(recording), timer_(timer) {}
    ~Card() {
        ::close(timer_);
        ::close(recording_);
    }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    snd_pcm_ioplug_t io{};

    void record(Kind kind, std::int64_t at, std::int64_t position = 0,
                const std::int16_t* samples = nullptr, std::uint32_t count = 0) {
        const CardRecord header{kind, count, at, position};
        std::vector<char> bytes(sizeof header + count * sizeof(std::int16_t));
        std::memcpy(bytes.data(), &header, sizeof header);
        if (count > 0)
            std::memcpy(bytes.data() + sizeof header, samples, count * sizeof(std::int16_t));
        // One write for the record, appended whole: a card opened again meanwhile writes after.
        if (::write(recording_, bytes.data(), bytes.size()) < 0)
            return;
    }

    int start() {
        playing_ = true;
        started_at_ = now_ns();
        const std::int64_t period = period_ns();
        const itimerspec every_period{to_timespec(period), to_timespec(started_at_ + period)};
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &every_period, nullptr);
        record(Kind::started, started_at_);
        return 0;
    }

    // Dropped: what the ring still holds is never heard.
    int stop() {
        if (playing_)
            record(Kind::stopped, now_ns());
        halt();
        return 0;
    }

    snd_pcm_sframes_t pointer() {
        if (!playing_)
            return 0;
        const std::int64_t played = played_by(now_ns());
        if (played > written_) {
            // Every sample was heard before the writer came back: the card ran dry there.
            record(Kind::ran_dry, started_at_ + written_ * 1'000'000'000 / card_rate);
            halt();
            return -EPIPE;
        }
        return static_cast<snd_pcm_sframes_t>(played % static_cast<std::int64_t>(io.buffer_size));
    }

    snd_pcm_sframes_t transfer(const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                               snd_pcm_uframes_t size) {
        const auto& area = areas[0];
        const auto* first =
            static_cast<const char*>(area.addr) + (area.first + offset * area.step) / 8;
        std::vector<std::int16_t> samples(size);
        for (snd_pcm_uframes_t i = 0; i < size; ++i)
            std::memcpy(&samples[i], first + i * (area.step / 8), sizeof(std::int16_t));
        record(Kind::samples, now_ns(), written_, samples.data(), static_cast<std::uint32_t>(size));
        written_ += static_cast<std::int64_t>(size);
        return static_cast<snd_pcm_sframes_t>(size);
    }

    int prepare() {
        halt();
        written_ = 0;
        return 0;
    }

    // The writer may go on while a period's room is free (or the card is not yet playing).
    int poll_revents(unsigned short* revents) {
        std::uint64_t expirations;
        while (::read(timer_, &expirations, sizeof expirations) > 0) {
        }
        const std::int64_t held = playing_ ? written_ - played_by(now_ns()) : 0;
        const auto room = static_cast<std::int64_t>(io.buffer_size) - held;
        *revents = room >= static_cast<std::int64_t>(io.period_size) ? POLLOUT : 0;
        return 0;
    }

    void close_slowly() {
        sleep_ms(settings_.close_delay_ms);
        record(Kind::closed, now_ns());
    }

private:
    std::int64_t period_ns() const {
        return static_cast<std::int64_t>(io.period_size) * 1'000'000'000 / card_rate;
    }
    std::int64_t played_by(std::int64_t at) const {
        return (at - started_at_) * card_rate / 1'000'000'000;
    }
    void halt() {
        playing_ = false;
        const itimerspec off{};
        timerfd_settime(timer_, 0, &off, nullptr);
    }

    Settings settings_;
    int recording_;
    int timer_;
    bool playing_ = false;
    std::int64_t started_at_ = 0;
    // Samples taken since the card was last prepared.
    std::int64_t written_ = 0;
};

Card& card_of(snd_pcm_ioplug_t* io) {
    return *static_cast<Card*>(io->private_data);
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t table{};
    table.start = [](snd_pcm_ioplug_t* io) { return card_of(io).start(); };
    table.stop = [](snd_pcm_ioplug_t* io) { return card_of(io).stop(); };
    table.pointer = [](snd_pcm_ioplug_t* io) { return card_of(io).pointer(); };
    table.transfer = [](snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
        return card_of(io).transfer(areas, offset, size);
    };
    table.prepare = [](snd_pcm_ioplug_t* io) { return card_of(io).prepare(); };
    table.poll_revents = [](snd_pcm_ioplug_t* io, pollfd*, unsigned int, unsigned short* revents) {
        return card_of(io).poll_revents(revents);
    };
    table.close = [](snd_pcm_ioplug_t* io) {
        auto* card = &card_of(io);
        card->close_slowly();
        delete card;
        return 0;
    };
    return table;
}();

int read_settings(snd_config_t* conf, Settings& settings) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* field = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(field, &id) < 0)
            continue;
        const std::string name = id;
        if (name == "comment" || name == "type" || name == "hint")
            continue;
        if (name == "recording") {
            const char* path = nullptr;
            if (snd_config_get_string(field, &path) < 0)
                return -EINVAL;
            settings.recording = path;
            continue;
        }
        long value = 0;
        if (snd_config_get_integer(field, &value) < 0)
            return -EINVAL;
        if (name == "periods")
            settings.periods = value;
        else if (name == "open_delay_ms")
            settings.open_delay_ms = value;
        else if (name == "close_delay_ms")
            settings.close_delay_ms = value;
        else
            return -EINVAL;
    }
    return settings.recording.empty() || settings.periods < 2 ? -EINVAL : 0;
}

// What a card of this kind takes: one fixed rate, 16-bit mono, interleaved writes, a ring of
// exactly the number of periods asked, each of any size SDL asks for.
int set_constraints(snd_pcm_ioplug_t* io, unsigned periods) {
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
    constexpr unsigned frame_bytes = 2;
    constexpr unsigned fewest_frames = 32;
    constexpr unsigned most_frames = 16384;
    int error = 0;
    if ((error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, card_rate,
                                                 card_rate)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                                 fewest_frames * frame_bytes,
                                                 most_frames * frame_bytes)) < 0 ||
        (error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, periods, periods)) <
            0)
        return error;
    return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES,
                                           periods * fewest_frames * frame_bytes,
                                           periods * most_frames * frame_bytes);
}

} // namespace

// The entry point alsa-lib looks for ("_snd_pcm_<type>_open"), and the version mark beside it.
extern "C" {

char __snd_pcm_ostavel_card_open_dlsym_pcm_001;

int _snd_pcm_ostavel_card_open(snd_pcm_t** pcmp, const char* name, snd_config_t*,
                               snd_config_t* conf, snd_pcm_stream_t stream, int mode) {
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;
    Settings settings;
    if (const int error = read_settings(conf, settings); error < 0)
        return error;
    const int recording =
        ::open(settings.recording.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (recording < 0)
        return -errno;
    const std::int64_t asked_at = now_ns();
    sleep_ms(settings.open_delay_ms);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) {
        ::close(recording);
        return -errno;
    }
    auto* card = new Card(settings, recording, timer);
    card->record(Kind::opening, asked_at);
    card->record(Kind::opened, now_ns());
    auto& io = card->io;
    io.version = SND_PCM_IOPLUG_VERSION;
    io.name = "Ostavel's virtual sound card";
    io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    io.poll_fd = timer;
    io.poll_events = POLLIN;
    io.mmap_rw = 0;
    io.callback = &callbacks;
    io.private_data = card;
    if (const int error = snd_pcm_ioplug_create(&io, name, stream, mode); error < 0) {
        delete card;
        return error;
    }
    if (const int error = set_constraints(&io, static_cast<unsigned>(settings.periods));
        error < 0) {
        snd_pcm_ioplug_delete(&io);
        return error;
    }
    *pcmp = io.pcm;
    return 0;
}
}
