#include "devices/speaker/device_keeper.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace ostavel::devices {

namespace {

using namespace std::chrono_literals;

// How long a device just opened may take to show its pace before it counts as open all the same.
constexpr auto longest_settling = 1000ms;
// How long closing waits for the last fade to be heard before it closes regardless: the notes may
// be late by as long as they waited for the device.
constexpr auto longest_fade_out = SpeakerStream::longest_wait + 250ms;
// How often the waits of the end look again. Short beside any length the game times.
constexpr auto end_look = 1ms;

enum class KeeperState : std::uint8_t { opening, open, failed, ended };
static_assert(std::atomic<KeeperState>::is_always_lock_free);

SteadyTime::rep steady_count() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Polls `done` every `look` for at most `longest`; whether it came true. Only a clock read and a
// sleep in between (clock_gettime and nanosleep where there are signals, both
// async-signal-safe): the end by a signal waits here too.
template <typename Condition>
bool wait_briefly(std::chrono::milliseconds longest, std::chrono::milliseconds look,
                  Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + longest;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(look);
    }
    return true;
}

} // namespace

// What the game's thread, the keeper's thread, the device's callback and the program's end share.
// The keeper's thread holds it as long as it runs.
struct DeviceKeeper::Kept final : SampleSource {
    enum class Ending { no_device, quiet, lost, closing };

    Kept(std::unique_ptr<SoundSystem> sound_system, std::chrono::milliseconds quiet,
         SteadyClock change_stamps)
        : system(std::move(sound_system)), quiet_spell(quiet), stamps(std::move(change_stamps)) {}

    void render(std::span<std::int16_t> out, SteadyTime at) override {
        stream->render(out, at, changes);
    }

    void push(double hertz);
    void keep_device();
    Ending play_on_device(bool first);
    bool play_until_quiet(SoundDevice& device);
    void let_fade_out(SoundDevice& device);
    bool wait_for_sound();
    void set_state(KeeperState next);
    void wait_for_close_request();
    bool closing();
    void request_close();
    void nap_unless_closing(std::chrono::milliseconds longest);
    void hush_and_hear_out();
    bool heard_out() const;

    const std::unique_ptr<SoundSystem> system;
    const std::chrono::milliseconds quiet_spell;
    const SteadyClock stamps;
    ChangeQueue changes;
    // Made by the keeper before each device plays; from then on the device's alone until it is
    // closed.
    std::optional<SpeakerStream> stream;

    // What the end reads without a lock: a signal handler reaches it.
    StreamSignals signals;
    std::atomic<KeeperState> state{KeeperState::opening};
    // A stream renders for a device that is open.
    std::atomic<bool> stream_live{false};
    // The latest stamp pushed, and the steady clock when it was (each the steady clock's count);
    // the game's thread alone writes them. The end's hush is stamped on the same clock as the
    // changes: as long after the latest as the steady clock has moved since.
    std::atomic<SteadyTime::rep> last_stamp{SteadyTime::min().time_since_epoch().count()};
    std::atomic<SteadyTime::rep> last_pushed_at{steady_count()};

    std::mutex mutex;
    std::condition_variable changed;
    bool close_requested = false;
};

namespace {

// The keeper that an end by a signal hushes. A signal handler has nothing else to reach it by;
// a keeper sets it while it lives.
std::atomic<DeviceKeeper*> keeper_to_hush{nullptr};
static_assert(std::atomic<DeviceKeeper*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace

void DeviceKeeper::Kept::push(double hertz) {
    // A stamp taken from a pause's deadline may stand before the one pushed just before it.
    const auto stamp = std::max(last_stamp.load(), stamps().time_since_epoch().count());
    last_stamp = stamp;
    last_pushed_at = steady_count();
    changes.push({SteadyTime{SteadyTime::duration{stamp}}, hertz});
    // Taken under the lock so that a keeper about to sleep with the device closed cannot miss it.
    { const std::lock_guard lock(mutex); }
    changed.notify_all();
}

// Opens the device at once, and again for the first note after every quiet spell; with no
// device the first time, the speaker stays silent for good.
void DeviceKeeper::Kept::keep_device() {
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
    set_state(KeeperState::ended);
}

DeviceKeeper::Kept::Ending DeviceKeeper::Kept::play_on_device(bool first) {
    const auto device = system->open(*this);
    if (!device) {
        if (first)
            set_state(KeeperState::failed);
        else
            changes.clear(); // the next note tries again
        return Ending::no_device;
    }
    // Every opening alike, the first too: changes made while the device opens and fills its ring
    // wait in the queue, and are placed, whole and a little late, once it plays at its pace.
    stream.emplace(device->sample_rate(), device->buffer_samples(), signals, device->least_ring());
    stream_live = true;
    device->play();
    const auto nap = [](std::chrono::milliseconds longest) {
        std::this_thread::sleep_for(longest);
    };
    const auto settling_ends = std::chrono::steady_clock::now() + longest_settling;
    while (!stream->settled() && std::chrono::steady_clock::now() < settling_ends) {
        if (!device->serve(2ms, nap))
            break;
    }
    if (first)
        set_state(KeeperState::open);
    const bool quiet = play_until_quiet(*device);
    if (!quiet && closing())
        let_fade_out(*device);
    stream_live = false;
    if (quiet)
        return Ending::quiet;
    return closing() ? Ending::closing : Ending::lost;
}

// Keeps the device playing until the stream has been exact silence for the quiet spell, with
// nothing waiting, and stops it then (true); false when closing is asked or the device fails.
bool DeviceKeeper::Kept::play_until_quiet(SoundDevice& device) {
    auto mark = stream->renders_begun();
    auto quiet_from = std::chrono::steady_clock::now();
    const Nap nap = [this](std::chrono::milliseconds longest) { nap_unless_closing(longest); };
    while (!closing()) {
        // Looking four times a spell closes the device within a quarter spell of its end.
        if (!device.serve(quiet_spell / 4, nap))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (stream->busy_since(mark)) {
            mark = stream->renders_begun();
            quiet_from = now;
            continue;
        }
        // A device slower to call back than the look still has the spell counted whole.
        if (now - quiet_from < quiet_spell || stream->renders_begun() == mark)
            continue;
        // The game may push meanwhile; it never waits for the device.
        if (device.pause_if([&] { return !stream->busy_since(mark) && changes.empty(); }))
            return true;
    }
    return false;
}

// The stop asked last is placed a little ahead in the stream, and the device rings a few buffers
// more: closing before the fade has come out of it would cut the note short with a click.
void DeviceKeeper::Kept::let_fade_out(SoundDevice& device) {
    const auto mark = stream->renders_begun();
    const auto nap = [](std::chrono::milliseconds longest) {
        std::this_thread::sleep_for(longest);
    };
    const auto give_up = std::chrono::steady_clock::now() + longest_fade_out;
    while (!(stream->quiet_since(mark) && heard_out()) &&
           std::chrono::steady_clock::now() < give_up) {
        if (!device.serve(2ms, nap))
            return;
    }
}

// Sleeps with the device closed until a change needs it (true) or closing is asked with none
// waiting (false). Silences alone change nothing for a silent speaker and are let go.
bool DeviceKeeper::Kept::wait_for_sound() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return close_requested || !changes.empty(); });
        if (!changes.discard_if_all_silent())
            return true;
        if (close_requested)
            return false;
    }
}

void DeviceKeeper::Kept::set_state(KeeperState next) {
    {
        const std::lock_guard lock(mutex);
        state = next;
    }
    changed.notify_all();
}

void DeviceKeeper::Kept::wait_for_close_request() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return close_requested; });
}

bool DeviceKeeper::Kept::closing() {
    const std::lock_guard lock(mutex);
    return close_requested;
}

void DeviceKeeper::Kept::request_close() {
    {
        const std::lock_guard lock(mutex);
        close_requested = true;
    }
    changed.notify_all();
}

void DeviceKeeper::Kept::nap_unless_closing(std::chrono::milliseconds longest) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, longest, [this] { return close_requested; });
}

// Async-signal-safe: atomics only.
bool DeviceKeeper::Kept::heard_out() const {
    const KeeperState now = state.load();
    if (now == KeeperState::failed || now == KeeperState::ended)
        return true;
    // Waiting for a device that is opening, or for one still filling its ring.
    if (changes.has_sound())
        return false;
    if (!stream_live.load())
        return true;
    // One buffer more than the stream counts: a busy machine may split the burst that first
    // filled the ring, which then seems a buffer shallower than it is.
    return signals.silent_renders.load() > signals.ring_buffers.load() + 1;
}

// The end's hush, now on the changes' own clock, and the wait until it has been heard out.
// Async-signal-safe.
void DeviceKeeper::Kept::hush_and_hear_out() {
    const auto since_last = std::max<SteadyTime::rep>(steady_count() - last_pushed_at.load(), 0);
    const auto stamp = last_stamp.load();
    const auto at =
        stamp == SteadyTime::min().time_since_epoch().count() ? steady_count() : stamp + since_last;
    signals.hush(SteadyTime{SteadyTime::duration{at}});
    wait_briefly(std::chrono::duration_cast<std::chrono::milliseconds>(longest_hearing_out),
                 end_look, [this] { return heard_out(); });
}

DeviceKeeper::DeviceKeeper(std::unique_ptr<SoundSystem> system,
                           std::chrono::milliseconds quiet_spell, SteadyClock stamps)
    : kept_(std::make_shared<Kept>(
          std::move(system), quiet_spell,
          stamps ? std::move(stamps) : [] { return std::chrono::steady_clock::now(); })) {
    try {
        thread_ = std::thread([kept = kept_] { kept->keep_device(); });
        thread_started_ = true;
    } catch (const std::system_error&) {
        // No thread, no sound: the game plays on silently.
        kept_->set_state(KeeperState::failed);
        return;
    }
    DeviceKeeper* none = nullptr;
    keeper_to_hush.compare_exchange_strong(none, this);
}

DeviceKeeper::~DeviceKeeper() {
    DeviceKeeper* mine = this;
    keeper_to_hush.compare_exchange_strong(mine, nullptr);
    // Past the bounds the system still holds the keeper's thread, inside its own calls: neither
    // leaving it running nor waiting on is safe, so the process ends here.
    if (!end())
        std::_Exit(EXIT_FAILURE);
}

void DeviceKeeper::push(double hertz) {
    kept_->push(hertz);
}

bool DeviceKeeper::wait_until_open() {
    std::unique_lock lock(kept_->mutex);
    kept_->changed.wait(lock, [this] { return kept_->state != KeeperState::opening; });
    return kept_->state == KeeperState::open || kept_->state == KeeperState::ended;
}

bool DeviceKeeper::device_open() const {
    return kept_->stream_live;
}

bool DeviceKeeper::end() {
    kept_->hush_and_hear_out();
    kept_->request_close();
    return join_within(longest_closing);
}

void DeviceKeeper::close() {
    kept_->push(0.0);
    kept_->request_close();
    std::call_once(joined_, [this] {
        if (thread_.joinable())
            thread_.join();
    });
}

void DeviceKeeper::hush_for_exit() {
    kept_->hush_and_hear_out();
}

void DeviceKeeper::hush_latest_for_exit() {
    if (DeviceKeeper* keeper = keeper_to_hush.load())
        keeper->hush_for_exit();
}

bool DeviceKeeper::join_within(std::chrono::milliseconds longest) {
    if (!thread_started_)
        return true;
    {
        std::unique_lock lock(kept_->mutex);
        const bool ended = kept_->changed.wait_for(
            lock, longest, [this] { return kept_->state == KeeperState::ended; });
        if (!ended)
            return false;
    }
    // The thread has nothing left to do but return.
    std::call_once(joined_, [this] {
        if (thread_.joinable())
            thread_.join();
    });
    return true;
}

} // namespace ostavel::devices
