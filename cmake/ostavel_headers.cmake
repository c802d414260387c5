# ostavel_headers(<target> [PUBLIC <header>...] [PRIVATE <header>...] [INTERFACE <header>...])
#
# Gives <target> exactly the headers named, under the names the code includes them by (their
# paths from the top of the tree, "devices/devices.h"). Each header gets a forwarding header in
# a folder of the build tree that belongs to <target> and that scope alone; that folder, not the
# source tree, is the target's include directory. A file can therefore include a header only if
# its own target, or a target it links, names that header.
#
# The forwarders include the real file by its absolute path, so diagnostics, debug information
# and coverage name the source file itself. They are rewritten only when their text changes, so
# a new configure rebuilds nothing; one left from a header no longer named is removed.
function(ostavel_headers target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE;INTERFACE")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "ostavel_headers(${target}): unexpected ${arg_UNPARSED_ARGUMENTS}")
    endif()
    foreach(scope PUBLIC PRIVATE INTERFACE)
        string(TOLOWER ${scope} scope_folder)
        set(folder ${PROJECT_BINARY_DIR}/include/${target}/${scope_folder})
        set(written)
        foreach(header IN LISTS arg_${scope})
            cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                       NORMALIZE OUTPUT_VARIABLE source)
            if(NOT EXISTS ${source})
                message(FATAL_ERROR "ostavel_headers(${target}): no header ${source}")
            endif()
            cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
                       OUTPUT_VARIABLE name)
            set(forwarder ${folder}/${name})
            set(text "#pragma once\n#include \"${source}\" // IWYU pragma: export\n")
            set(old "")
            if(EXISTS ${forwarder})
                file(READ ${forwarder} old)
            endif()
            if(NOT old STREQUAL text)
                file(WRITE ${forwarder} "${text}")
            endif()
            list(APPEND written ${forwarder})
        endforeach()
        file(GLOB_RECURSE present LIST_DIRECTORIES false ${folder}/*)
        foreach(stale IN LISTS present)
            if(NOT stale IN_LIST written)
                file(REMOVE ${stale})
            endif()
        endforeach()
        if(written)
            target_include_directories(${target} ${scope} ${folder})
        endif()
    endforeach()
endfunction()
