// Placeholder devices until the terminal layer lands: plain blocking reads and writes.
#include "devices/real_console.h"

#include "devices/cursor_model.h"

#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace ostavel::devices {

namespace {

class PlainKeyboard final : public Keyboard {
public:
    // True only between the fill that fetched a byte and the read_key that takes it; standard
    // input itself is not looked at here.
    bool key_available() override { return pending_ >= 0; }
    bool wait_for_key() override {
        fill();
        return pending_ >= 0;
    }
    std::optional<std::uint8_t> read_key() override {
        fill();
        if (pending_ < 0)
            return std::nullopt;
        auto key = static_cast<std::uint8_t>(pending_);
        pending_ = -1;
        // The newline that ends a typed line, byte 10, is handed on as 13; other bytes pass
        // unchanged.
        return key == '\n' ? std::uint8_t{13} : key;
    }
    bool typed_by_hand() const override { return false; }

private:
    // Blocks until a byte arrives, unless one is already held, so wait_for_key followed by
    // read_key consumes a single byte.
    void fill() {
        if (pending_ >= 0 || ended_)
            return;
        unsigned char c;
        if (::read(0, &c, 1) == 1)
            pending_ = c;
        else
            ended_ = true;
    }
    // Either 0 to 255 or -1 for no key; reading through an unsigned char keeps byte 255 distinct
    // from -1.
    int pending_ = -1;
    // Set by the first read that delivers no byte and never reset, so later calls report no key
    // without reading again.
    bool ended_ = false;
};

class PlainDisplay final : public Display {
public:
    // The cursor model follows the same bytes that go out, so column() and row() answer without
    // asking the terminal. The flush shows text that has no newline yet.
    void write(std::string_view bytes) override {
        for (char c : bytes)
            cursor_.advance(static_cast<std::uint8_t>(c));
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    int column() const override { return cursor_.column(); }
    int row() const override { return cursor_.row(); }
    int width() const override { return cursor_.width(); }
    int height() const override { return cursor_.height(); }
    void move_cursor(int column, int row) override { cursor_.move_to(column, row); }
    void clear_to_end_of_line() override {}
    void notice(std::string_view line) override {
        // The precision bounds the output, since a string_view need not end in a null byte.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }

private:
    CursorModel cursor_{80, 25, 25};
};

class NoSpeaker final : public Speaker {
public:
    void sound(std::int16_t) override {}
    void silence() override {}
};

class PlainClock final : public Clock {
public:
    void wait(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }
    std::int64_t seconds_since_epoch() override { return std::time(nullptr); }
};

} // namespace

struct RealConsole::Parts {
    PlainKeyboard keyboard;
    PlainDisplay display;
    NoSpeaker speaker;
    PlainClock clock;
};

RealConsole::RealConsole() : parts_(std::make_unique<Parts>()) {}
RealConsole::~RealConsole() = default;

Devices RealConsole::devices() {
    return {parts_->keyboard, parts_->display, parts_->speaker, parts_->clock};
}

} // namespace ostavel::devices
