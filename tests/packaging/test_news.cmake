# NEWS.md read as the build reads it, on a fixture with what CMake's lists and XML make hard:
#   cmake -DSOURCE_DIR=<top of the source> -P test_news.cmake
# The releases' element must be news/expected.xml, and each version's date its own.
cmake_minimum_required(VERSION 3.22)
include(${SOURCE_DIR}/cmake/ostavel_news.cmake)
set(fixture ${CMAKE_CURRENT_LIST_DIR}/news)

ostavel_read_news(${fixture}/NEWS.md 2.0)
file(READ ${fixture}/expected.xml expected)
if(NOT "${OSTAVEL_METAINFO_RELEASES}\n" STREQUAL "${expected}")
    message(FATAL_ERROR "the releases read from the fixture are\n${OSTAVEL_METAINFO_RELEASES}")
endif()
if(NOT OSTAVEL_RELEASE_DATE STREQUAL "2027-01-02")
    message(FATAL_ERROR "release 2.0 is dated ${OSTAVEL_RELEASE_DATE}, not 2027-01-02")
endif()
ostavel_read_news(${fixture}/NEWS.md 2.1)
if(NOT OSTAVEL_RELEASE_DATE STREQUAL "2027-03-04")
    message(FATAL_ERROR "release 2.1 is dated ${OSTAVEL_RELEASE_DATE}, not 2027-03-04")
endif()
