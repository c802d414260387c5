#include "devices/terminal/standard_streams.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The sanitizers' runtime, in a build that has one: where their reports are written.
extern "C" [[gnu::weak]] void __sanitizer_set_report_fd(void* fd);

namespace ostavel::devices {

namespace {

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Opens /dev/null on `fd`, a descriptor not in use; whether it could.
bool open_null_on(int fd, int flags) {
    const int opened = open("/dev/null", flags);
    if (opened < 0)
        return false;
    if (opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
    return true;
}

bool same_file(int first, int second) {
    struct stat a {
    }, b{};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool same_device(int first, int second) {
    struct stat a {
    }, b{};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_rdev == b.st_rdev;
}

int copy_of(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// The path that opens `fd`'s terminal or pipe again: a terminal's name, or, for a pipe, its
// entry in /proc where the system has one. Nothing for a file, which would be opened at its
// start, and which never blocks anyway.
std::string path_that_reopens(int fd) {
    struct stat found {};
    if (fstat(fd, &found) != 0)
        return {};
    if (isatty(fd)) {
        std::array<char, 256> name{};
        return ttyname_r(fd, name.data(), name.size()) == 0 ? std::string(name.data()) : "";
    }
    if (S_ISFIFO(found.st_mode))
        return "/proc/self/fd/" + std::to_string(fd);
    return {};
}

// The screen on a description of its own that does not block, or a copy of `fd` where the
// system cannot open it again; -1 when no descriptor is left.
int own_screen(int fd) {
    const std::string path = path_that_reopens(fd);
    if (!path.empty()) {
        const int opened = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (opened > STDERR_FILENO && same_device(opened, fd) && same_file(opened, fd))
            return opened;
        if (opened >= 0)
            close(opened);
    }
    return copy_of(fd);
}

void report_sanitizers_to(int fd) {
    if (__sanitizer_set_report_fd != nullptr)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
}

} // namespace

StandardStreams::StandardStreams() {
    // In order, so that the lowest free number, which open() takes, is the one found closed.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (!is_open(fd))
            open_null_on(fd, O_RDONLY);
    const int screen = own_screen(STDOUT_FILENO);
    if (screen < 0)
        return;
    screen_ = screen;
    notices_ = same_file(STDOUT_FILENO, STDERR_FILENO) ? screen : copy_of(STDERR_FILENO);
    // With no descriptor left for a copy, standard error stays as it is, since it is not the
    // screen.
    if (notices_ < 0)
        notices_ = STDERR_FILENO;
    // Standard output is closed first and opened again on /dev/null: the game's own descriptor
    // keeps the screen, and its number is free for the open even when every other one is used
    // up.
    close(STDOUT_FILENO);
    if (!open_null_on(STDOUT_FILENO, O_WRONLY)) {
        dup2(screen_, STDOUT_FILENO);
        return;
    }
    if (notices_ != STDERR_FILENO)
        dup2(STDOUT_FILENO, STDERR_FILENO);
    report_sanitizers_to(notices_);
}

StandardStreams::~StandardStreams() {
    if (screen_ == STDOUT_FILENO)
        return;
    dup2(screen_, STDOUT_FILENO);
    if (notices_ != STDERR_FILENO) {
        dup2(notices_, STDERR_FILENO);
        report_sanitizers_to(STDERR_FILENO);
        if (notices_ != screen_)
            close(notices_);
    }
    close(screen_);
}

} // namespace ostavel::devices
