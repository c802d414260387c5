// The console's modes as the game's console session sets them and gives them back, one line at
// each step, for tests/windows/console_runs.py, which runs this on a pseudo-terminal under Wine:
//
//   console_modes.exe          found, playing, given back (the session's end), and after the
//                              crash filter the session installs, called as a crash calls it
//   console_modes.exe crash    found, playing, then an access violation nothing handles: the
//                              filter that was there before the session sees the console, and
//                              ends the process with the exception's code
//   console_modes.exe abort    found, playing, then abort(): the handler that was there before
//                              the session sees the console
#include "devices/windows/console_session.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void print_modes(const char* when) {
    DWORD input = 0;
    DWORD output = 0;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input);
    GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output);
    std::printf("%s: input %#lx output %#lx code page %u\r\n", when, input, output,
                GetConsoleOutputCP());
    std::fflush(stdout);
}

// The crash ends here, as it would have in Windows's own handling, without its report.
LONG WINAPI seen_after_a_crash(EXCEPTION_POINTERS* exception) {
    print_modes("after a crash");
    ExitProcess(exception->ExceptionRecord->ExceptionCode);
}

void seen_after_abort(int) {
    print_modes("after abort");
    std::_Exit(3);
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view way = argc > 1 ? argv[1] : "";
    if (way == "crash")
        SetUnhandledExceptionFilter(seen_after_a_crash);
    if (way == "abort")
        std::signal(SIGABRT, seen_after_abort);
    print_modes("found");
    {
        ostavel::devices::ConsoleSession session;
        print_modes("playing");
        if (way == "crash")
            *static_cast<volatile int*>(nullptr) = 1;
        if (way == "abort")
            std::abort();
    }
    print_modes("given back");
    ostavel::devices::ConsoleSession session;
    const auto filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(filter);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xE0000001;
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    if (filter != nullptr)
        filter(&pointers);
    print_modes("after the crash filter");
    return 0;
}
