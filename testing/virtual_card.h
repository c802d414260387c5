#pragma once

// The virtual sound card (virtual_card_plugin.cpp) from the test's side: a card of its own for
// each test, reached through SDL's ALSA driver by the variables environment() gives (in this
// process or a child's), and what it played, as a listener beside it would have heard it.

#include "testing/disk_audio.h"
#include "testing/virtual_card_recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostavel::testing {

// One opening of the card, on the monotonic clock in nanoseconds.
struct CardOpening {
    std::int64_t asked_at = 0;
    std::int64_t opened_at = 0;
    // When it had closed; nothing while it was open when the recording ended.
    std::optional<std::int64_t> closed_at;
};

// One stretch of the card playing: from its start until it stopped, ran dry or closed; nothing
// while it was playing when the recording ended.
struct CardRun {
    std::int64_t started_at = 0;
    std::optional<std::int64_t> ended_at;
};

// The card's output from the first sample it played to the last, at the card's rate: silence
// wherever it played nothing (closed, or run dry). What was in the ring when the card was stopped
// or its program ended is not in it: it was never heard.
struct HeardSound {
    std::int64_t origin = 0; // when samples[0] was heard
    std::vector<std::int16_t> samples;
    std::vector<CardOpening> openings;
    std::vector<CardRun> runs;
    int times_ran_dry = 0;

    // When the card began the run that played samples[sample]: a sound heard there, and made
    // before that start, waited for it, however slow the card itself, or the sound system that
    // opened it, was meanwhile.
    std::int64_t run_start_of(double sample) const {
        std::int64_t start = origin;
        for (const auto& run : runs) {
            // Where read_heard_sound() put the run's first sample.
            if (std::llround(sample_at(run.started_at)) <= std::llround(sample))
                start = run.started_at;
        }
        return start;
    }

    std::int64_t time_of(double sample) const {
        return origin + std::llround(sample * 1e9 / static_cast<double>(card_rate));
    }
    double sample_at(std::int64_t time) const {
        return static_cast<double>(time - origin) * static_cast<double>(card_rate) / 1e9;
    }
};

namespace card_detail {

struct Chunk {
    std::int64_t position;
    std::vector<std::int16_t> samples;
};

// The samples of one start of the card, until it stopped (or was last seen alive).
struct Run {
    std::optional<std::int64_t> started_at;
    std::optional<std::int64_t> ended_at;
    std::int64_t last_seen = 0;
    std::vector<Chunk> chunks;
};

struct HeardSpan {
    std::int64_t at;
    std::vector<std::int16_t> samples;
};

inline std::vector<std::int16_t> heard_part(const Run& run) {
    std::vector<std::int16_t> played;
    const std::int64_t end = run.ended_at.value_or(run.last_seen);
    const auto heard_count =
        std::max<std::int64_t>(0, (end - *run.started_at) * card_rate / 1'000'000'000);
    for (const auto& chunk : run.chunks) {
        for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
            const auto at = chunk.position + static_cast<std::int64_t>(i);
            if (at >= heard_count)
                return played;
            if (static_cast<std::size_t>(at) >= played.size())
                played.resize(static_cast<std::size_t>(at) + 1);
            played[static_cast<std::size_t>(at)] = chunk.samples[i];
        }
    }
    return played;
}

} // namespace card_detail

inline HeardSound read_heard_sound(const std::filesystem::path& recording) {
    using card_detail::Run;
    HeardSound heard;
    std::vector<card_detail::HeardSpan> spans;
    Run run;
    const auto finish = [&](std::optional<std::int64_t> end) {
        if (run.started_at)
            heard.runs.push_back({*run.started_at, end});
        if (run.started_at && !run.chunks.empty()) {
            run.ended_at = end;
            spans.push_back({*run.started_at, card_detail::heard_part(run)});
        }
        run = Run{};
    };
    std::ifstream in(recording, std::ios::binary);
    CardRecord record{};
    while (in.read(reinterpret_cast<char*>(&record), sizeof record)) {
        using Kind = CardRecord::Kind;
        run.last_seen = std::max(run.last_seen, record.at);
        switch (record.kind) {
            case Kind::opening:
                heard.openings.push_back({record.at, record.at, std::nullopt});
                break;
            case Kind::opened:
                if (!heard.openings.empty())
                    heard.openings.back().opened_at = record.at;
                break;
            case Kind::started:
                run.started_at = record.at;
                break;
            case Kind::samples: {
                std::vector<std::int16_t> samples(record.count);
                in.read(reinterpret_cast<char*>(samples.data()),
                        static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
                run.chunks.push_back({record.position, std::move(samples)});
                break;
            }
            case Kind::ran_dry:
                ++heard.times_ran_dry;
                finish(record.at);
                break;
            case Kind::stopped:
                finish(record.at);
                break;
            case Kind::closed:
                finish(record.at);
                if (!heard.openings.empty())
                    heard.openings.back().closed_at = record.at;
                break;
        }
    }
    // The program ended with the card playing: heard is what it played until last seen alive.
    finish(std::nullopt);
    if (spans.empty())
        return heard;
    heard.origin = spans.front().at;
    for (const auto& span : spans) {
        const auto first = static_cast<std::size_t>(std::llround(heard.sample_at(span.at)));
        if (heard.samples.size() < first + span.samples.size())
            heard.samples.resize(first + span.samples.size());
        std::copy(span.samples.begin(), span.samples.end(), heard.samples.begin() + first);
    }
    return heard;
}

// Where a card keeps its recording: in memory (tmpfs) where the system has it. The card records
// on the writer's own thread, inside its write, and a disk busy with other work can hold a write
// up (once for about a second on a shared machine): the card, not the speaker, would then have
// made the writer late.
inline std::filesystem::path card_scratch_root() {
    const std::filesystem::path memory = "/dev/shm";
    std::error_code error;
    if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0)
        return memory;
    return std::filesystem::temp_directory_path();
}

// A card of its own, set up in a scratch directory that goes with it (kept, for a look at what
// was heard, when OSTAVEL_KEEP_CARD is set).
class VirtualCard {
public:
    struct Settings {
        int periods = 2;
        std::chrono::milliseconds open_delay{0};
        std::chrono::milliseconds close_delay{0};
    };

    VirtualCard(const std::string& name, Settings settings)
        : directory_(card_scratch_root() /
                     ("ostavel-card-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        std::ofstream config(configuration());
        config << "pcm_type.ostavel_card { lib \"" << OSTAVEL_VIRTUAL_CARD_PLUGIN << "\" }\n"
               << "pcm.!default {\n"
               << "    type ostavel_card\n"
               << "    periods " << settings.periods << "\n"
               << "    open_delay_ms " << settings.open_delay.count() << "\n"
               << "    close_delay_ms " << settings.close_delay.count() << "\n"
               << "    recording \"" << recording().string() << "\"\n"
               << "}\n";
    }
    ~VirtualCard() {
        if (std::getenv("OSTAVEL_KEEP_CARD") == nullptr)
            std::filesystem::remove_all(directory_);
    }
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    // What sends SDL's audio to this card alone: its ALSA driver, with this card as the whole of
    // ALSA's configuration.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"SDL_AUDIODRIVER", "alsa"},
                {"ALSA_CONFIG_PATH", configuration().string()},
                {"AUDIODEV", "default"}};
    }

    HeardSound heard() const { return read_heard_sound(recording()); }

private:
    std::filesystem::path configuration() const { return directory_ / "asound.conf"; }
    std::filesystem::path recording() const { return directory_ / "heard.rec"; }

    std::filesystem::path directory_;
};

// A card whose variables are set in this process while it lives, for the speakers made meanwhile
// in the test itself.
class CardInThisProcess {
public:
    CardInThisProcess(const std::string& name, VirtualCard::Settings settings)
        : card_(name, settings), applied_(card_.environment()) {}
    HeardSound heard() const { return card_.heard(); }

private:
    VirtualCard card_;
    Environment applied_;
};

} // namespace ostavel::testing
