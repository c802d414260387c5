# What this POSIX system offers the clock and the tests' pseudo-terminal, found by compiling and
# linking against it, never by the system's name: a system is taken at what it has.
#
#   ostavel_find_clock_waits()       sets OSTAVEL_CLOCK_WAITS_SOURCE to the file that makes the
#                                    clock's waits: on timer descriptors and ppoll where the
#                                    system has them, on select and nanosleep where it does not
#   ostavel_find_close_range()       sets OSTAVEL_CLOSE_DESCRIPTORS_SOURCE to the file that closes
#                                    a child's descriptors: with close_range where the system has
#                                    it, one by one up to the limit where it does not
#   ostavel_find_pseudo_terminal()   sets OSTAVEL_OPENPTY_HEADER and OSTAVEL_OPENPTY_LIBRARIES
#                                    where openpty is declared and what it links, or leaves
#                                    OSTAVEL_OPENPTY_HEADER empty for POSIX's posix_openpt
#
# OSTAVEL_PORTABLE_POSIX takes the portable choice of each on any system, so that a Linux build
# tests the path macOS and the BSDs take.

include(CheckCXXSymbolExists)

option(OSTAVEL_PORTABLE_POSIX
       "Use only what every POSIX system has (the path of macOS and the BSDs), even where more is there"
       OFF)

function(ostavel_find_pseudo_terminal)
    set(header "")
    set(libraries "")
    if(NOT OSTAVEL_PORTABLE_POSIX)
        # glibc declares openpty in <pty.h>, macOS, OpenBSD and NetBSD in <util.h>, FreeBSD in
        # <libutil.h>; older glibc and the BSDs have it in libutil, the others in the C library.
        foreach(candidate IN ITEMS pty.h util.h libutil.h)
            string(MAKE_C_IDENTIFIER ${candidate} name)
            check_cxx_symbol_exists(openpty "sys/types.h;termios.h;${candidate}"
                                    OSTAVEL_OPENPTY_IN_${name})
            if(OSTAVEL_OPENPTY_IN_${name})
                set(header ${candidate})
                break()
            endif()
            set(CMAKE_REQUIRED_LIBRARIES util)
            check_cxx_symbol_exists(openpty "sys/types.h;termios.h;${candidate}"
                                    OSTAVEL_OPENPTY_IN_${name}_WITH_LIBUTIL)
            unset(CMAKE_REQUIRED_LIBRARIES)
            if(OSTAVEL_OPENPTY_IN_${name}_WITH_LIBUTIL)
                set(header ${candidate})
                set(libraries util)
                break()
            endif()
        endforeach()
    endif()
    if(header)
        message(STATUS "The tests' pseudo-terminal: openpty from <${header}>")
    else()
        check_cxx_symbol_exists(posix_openpt "stdlib.h;fcntl.h" OSTAVEL_HAVE_POSIX_OPENPT)
        if(NOT OSTAVEL_HAVE_POSIX_OPENPT)
            message(FATAL_ERROR "This system has neither openpty nor posix_openpt: "
                                "the tests cannot give the game a terminal")
        endif()
        message(STATUS "The tests' pseudo-terminal: posix_openpt (portable POSIX)")
    endif()
    set(OSTAVEL_OPENPTY_HEADER "${header}" PARENT_SCOPE)
    set(OSTAVEL_OPENPTY_LIBRARIES "${libraries}" PARENT_SCOPE)
endfunction()

function(ostavel_find_clock_waits)
    if(NOT OSTAVEL_PORTABLE_POSIX)
        # A timer descriptor set to an absolute point of the monotonic clock wakes a wait on it
        # to the microsecond, where a poll's own timeout may end late by a thousandth of it.
        check_cxx_symbol_exists(timerfd_create sys/timerfd.h OSTAVEL_HAVE_TIMERFD_CREATE)
        check_cxx_symbol_exists(TFD_TIMER_ABSTIME sys/timerfd.h OSTAVEL_HAVE_TFD_TIMER_ABSTIME)
        check_cxx_symbol_exists(ppoll poll.h OSTAVEL_HAVE_PPOLL)
        check_cxx_symbol_exists(clock_nanosleep time.h OSTAVEL_HAVE_CLOCK_NANOSLEEP)
        check_cxx_symbol_exists(TIMER_ABSTIME time.h OSTAVEL_HAVE_TIMER_ABSTIME)
        if(OSTAVEL_HAVE_TIMERFD_CREATE AND OSTAVEL_HAVE_TFD_TIMER_ABSTIME AND OSTAVEL_HAVE_PPOLL
           AND OSTAVEL_HAVE_CLOCK_NANOSLEEP AND OSTAVEL_HAVE_TIMER_ABSTIME)
            message(STATUS "The clock's waits: timer descriptors and ppoll")
            set(OSTAVEL_CLOCK_WAITS_SOURCE waits_on_timer_descriptor.cpp PARENT_SCOPE)
            return()
        endif()
    endif()
    # select rather than poll: macOS's poll takes no terminals.
    check_cxx_symbol_exists(select sys/select.h OSTAVEL_HAVE_SELECT)
    check_cxx_symbol_exists(nanosleep time.h OSTAVEL_HAVE_NANOSLEEP)
    check_cxx_symbol_exists(CLOCK_MONOTONIC time.h OSTAVEL_HAVE_CLOCK_MONOTONIC)
    if(NOT OSTAVEL_HAVE_SELECT OR NOT OSTAVEL_HAVE_NANOSLEEP OR NOT OSTAVEL_HAVE_CLOCK_MONOTONIC)
        message(FATAL_ERROR "This system lacks select, nanosleep or a monotonic clock: "
                            "the game cannot time its pauses")
    endif()
    message(STATUS "The clock's waits: select and nanosleep (portable POSIX)")
    set(OSTAVEL_CLOCK_WAITS_SOURCE waits_on_select.cpp PARENT_SCOPE)
endfunction()

function(ostavel_find_close_range)
    if(NOT OSTAVEL_PORTABLE_POSIX)
        check_cxx_symbol_exists(close_range unistd.h OSTAVEL_HAVE_CLOSE_RANGE)
        if(OSTAVEL_HAVE_CLOSE_RANGE)
            set(OSTAVEL_CLOSE_DESCRIPTORS_SOURCE close_descriptors_range.cpp PARENT_SCOPE)
            return()
        endif()
    endif()
    set(OSTAVEL_CLOSE_DESCRIPTORS_SOURCE close_descriptors_each.cpp PARENT_SCOPE)
endfunction()
