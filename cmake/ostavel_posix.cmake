# What this POSIX system offers the tests' pseudo-terminal, found by compiling and linking
# against it, never by the system's name: a system is taken at what it has.
#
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
