# Fails when a file under one of FOLDERS (a list, relative to SOURCE_DIR) compiles one way or
# another by the preprocessor (#if, #ifdef, #ifndef): the game and the runtime are the same code
# on every system, and what differs between systems is a device of its own.
foreach(folder IN LISTS FOLDERS)
    file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
    foreach(file IN LISTS files)
        file(STRINGS ${file} conditionals REGEX "^[ \t]*#[ \t]*if")
        if(conditionals)
            list(GET conditionals 0 first)
            message(SEND_ERROR "${file}: ${first}")
        endif()
    endforeach()
endforeach()
