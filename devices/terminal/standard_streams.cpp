#include "devices/terminal/standard_streams.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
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

int copy_of(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

} // namespace

StandardStreams claim_standard_streams() {
    // In order, so that the lowest free number, which open() takes, is the one found closed.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (!is_open(fd))
            open_null_on(fd, O_RDONLY);
    const int screen = copy_of(STDOUT_FILENO);
    if (screen < 0)
        return {STDOUT_FILENO, STDERR_FILENO};
    int notices = copy_of(STDERR_FILENO);
    // With no descriptor left for a copy, the notices share the screen's when both go to the
    // same place; otherwise standard error stays as it is, since it is not the screen.
    if (notices < 0)
        notices = same_file(STDOUT_FILENO, STDERR_FILENO) ? screen : STDERR_FILENO;
    // Standard output is closed first and opened again on /dev/null: its copy keeps the
    // screen, and its number is free for the open even when every other one is used up.
    close(STDOUT_FILENO);
    if (!open_null_on(STDOUT_FILENO, O_WRONLY)) {
        dup2(screen, STDOUT_FILENO);
        return {screen, notices};
    }
    if (notices != STDERR_FILENO)
        dup2(STDOUT_FILENO, STDERR_FILENO);
    if (__sanitizer_set_report_fd != nullptr)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(notices)));
    return {screen, notices};
}

} // namespace ostavel::devices
