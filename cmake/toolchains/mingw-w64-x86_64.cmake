# The Windows console edition, cross-compiled on Debian with mingw-w64
# (g++-mingw-w64-x86-64-posix, whose C++ threads are the POSIX model's):
#
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
#
# CTest runs the Windows programs under Wine (scripts/wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One ostavel.exe with nothing beside it: libgcc, the C++ library and winpthreads are linked in,
# and only the DLLs every Windows has are left to load.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# mingw-w64's GCC 12 warns of overlapping copies inside std::string's own operator+ when it
# inlines it at -O2 and above (GCC bug 105329): a false alarm in the compiler's library that
# would stop every build that treats warnings as errors.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# Wine runs the tests in a prefix of the build's own, made on first use: the user's ~/.wine is
# left alone, and a fresh clone builds its prefix once.
cmake_path(SET wine_run NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run")
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run} --prefix ${CMAKE_BINARY_DIR}/wine-prefix)
