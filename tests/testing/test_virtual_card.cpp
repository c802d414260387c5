// The virtual sound card against a writer of the test's own, through alsa-lib as SDL writes to
// it: what it records is what a card would have played, its own slowness and the writer's
// lateness each told for what it is. The speaker's tests hold the speaker to this record.

#include "testing/virtual_card.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ostavel::testing {
namespace {

using namespace std::chrono_literals;

constexpr snd_pcm_uframes_t period = 480;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// The card opened as SDL opens it: 16-bit mono at its rate, in periods of 10 ms, started by the
// first write.
Pcm open_card(unsigned periods) {
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    Pcm pcm(raw);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t buffer = period * periods;
    if (snd_pcm_hw_params_any(pcm.get(), hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm.get(), hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm.get(), hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(pcm.get(), hw, 1) < 0 ||
        snd_pcm_hw_params_set_rate(pcm.get(), hw, card_rate, 0) < 0 ||
        snd_pcm_hw_params_set_period_size(pcm.get(), hw, period, 0) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm.get(), hw, &buffer) < 0 ||
        snd_pcm_hw_params(pcm.get(), hw) < 0)
        return nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm.get(), sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm.get(), sw, 1) < 0 ||
        snd_pcm_sw_params(pcm.get(), sw) < 0)
        return nullptr;
    return pcm;
}

// Writes `periods` periods of `level`, waiting for room as SDL does; a ring that ran dry is
// prepared again and written on, as SDL recovers.
void write_periods(snd_pcm_t* pcm, int periods, std::int16_t level) {
    const std::vector<std::int16_t> samples(period, level);
    for (int i = 0; i < periods; ++i) {
        snd_pcm_sframes_t written = 0;
        while ((written = snd_pcm_writei(pcm, samples.data(), period)) < 0)
            ASSERT_GE(snd_pcm_recover(pcm, static_cast<int>(written), 1), 0);
        ASSERT_EQ(written, static_cast<snd_pcm_sframes_t>(period));
    }
}

std::size_t count_of(const std::vector<std::int16_t>& samples, std::int16_t level) {
    return static_cast<std::size_t>(std::count(samples.begin(), samples.end(), level));
}

TEST(VirtualCard, PlaysEverySampleWrittenFromTheStartOfItsRun) {
    const CardInThisProcess here("own-writer", {2, 0ms, 0ms});
    {
        const Pcm pcm = open_card(2);
        ASSERT_TRUE(pcm);
        write_periods(pcm.get(), 30, 1000);
        // Held open until the ring has played out: closing drops what it holds, as a card does.
        std::this_thread::sleep_for(60ms);
    }
    const auto heard = here.heard();
    EXPECT_EQ(heard.times_ran_dry, 0);
    ASSERT_EQ(heard.runs.size(), 1u);
    EXPECT_EQ(heard.origin, heard.runs[0].started_at);
    EXPECT_EQ(count_of(heard.samples, 1000), 30 * period);
    EXPECT_EQ(heard.run_start_of(1000.0), heard.runs[0].started_at);
}

// The card's own slowness, and a writer too late for its ring, are each told for what they are:
// the opening in its record, the dropout as the ring's running dry at the moment its last sample
// played, and a new run from the moment the writer came back.
TEST(VirtualCard, TellsItsOwnSlownessAndTheWritersLatenessApart) {
    const CardInThisProcess here("late-writer", {2, 200ms, 0ms});
    const auto asked = std::chrono::steady_clock::now();
    {
        const Pcm pcm = open_card(2);
        ASSERT_TRUE(pcm);
        EXPECT_GE(std::chrono::steady_clock::now() - asked, 200ms);
        write_periods(pcm.get(), 4, 1000);
        // The ring of two periods holds 20 ms: a writer back 60 ms later finds it dry.
        std::this_thread::sleep_for(60ms);
        write_periods(pcm.get(), 4, 2000);
        std::this_thread::sleep_for(60ms);
    }
    const auto heard = here.heard();
    ASSERT_EQ(heard.openings.size(), 1u);
    EXPECT_GE(heard.openings[0].opened_at - heard.openings[0].asked_at,
              std::chrono::nanoseconds{200ms}.count());
    EXPECT_EQ(heard.times_ran_dry, 1);
    ASSERT_EQ(heard.runs.size(), 2u);
    // The first run played its four periods and ran dry as the last of them ended.
    ASSERT_TRUE(heard.runs[0].ended_at);
    EXPECT_EQ(*heard.runs[0].ended_at - heard.runs[0].started_at,
              std::chrono::nanoseconds{40ms}.count());
    // What came after is heard from the second run's start, after the silence of the dropout.
    EXPECT_EQ(count_of(heard.samples, 1000), 4 * period);
    EXPECT_EQ(count_of(heard.samples, 2000), 4 * period);
    const auto first_late = static_cast<double>(
        std::find(heard.samples.begin(), heard.samples.end(), 2000) - heard.samples.begin());
    EXPECT_NEAR(static_cast<double>(heard.time_of(first_late) - heard.runs[1].started_at), 0.0,
                1e9 / card_rate);
    EXPECT_EQ(heard.run_start_of(first_late), heard.runs[1].started_at);
    EXPECT_EQ(heard.run_start_of(first_late - 1.0), heard.runs[0].started_at);
    EXPECT_GE(heard.runs[1].started_at - *heard.runs[0].ended_at,
              std::chrono::nanoseconds{15ms}.count());
}

} // namespace
} // namespace ostavel::testing
