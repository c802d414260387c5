# The releases as NEWS.md tells them, for the files that list them: the software centres'
# description and the manual page's date. NEWS.md gives each release a heading
# "## VERSION (YYYY-MM-DD)", then paragraphs and lists of "- " items, an item's further lines
# indented; what comes before the first release is not read.
#
#   ostavel_read_news(<file> <version>)
#
# sets, in the caller's scope:
#   OSTAVEL_METAINFO_RELEASES  the <releases> element, every release with its description
#   OSTAVEL_RELEASE_DATE       the date of <version>'s release, or of the newest one when
#                              NEWS.md has no entry for <version> yet (with a warning)

# A line of text as XML: escaped, and with the Markdown of code spans dropped.
function(_ostavel_news_xml out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "`" "" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(ostavel_read_news news_file version)
    file(READ "${news_file}" text)
    # CMake splits its lists at semicolons, and not inside square brackets: both are kept out
    # of the way until the text is put together again.
    string(ASCII 29 semicolon)
    string(ASCII 30 open_bracket)
    string(ASCII 31 close_bracket)
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REPLACE "[" "${open_bracket}" text "${text}")
    string(REPLACE "]" "${close_bracket}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")

    set(indent "        ")
    set(xml "")
    set(block "")       # what is being read: nothing, a paragraph (p) or a list's item (li)
    set(words "")       # the paragraph's or the item's text so far
    set(in_list FALSE)
    set(releases "")
    set(dates "")
    # Ends the paragraph or the item being read.
    macro(_ostavel_news_end_block)
        if(NOT block STREQUAL "")
            _ostavel_news_xml(escaped "${words}")
            string(APPEND xml "${indent}")
            if(block STREQUAL "li")
                string(APPEND xml "  ")
            endif()
            string(APPEND xml "<${block}>${escaped}</${block}>\n")
        endif()
        set(block "")
        set(words "")
    endmacro()
    # Ends the list being read, and its last item.
    macro(_ostavel_news_end_list)
        _ostavel_news_end_block()
        if(in_list)
            string(APPEND xml "${indent}</ul>\n")
            set(in_list FALSE)
        endif()
    endmacro()
    macro(_ostavel_news_end_release)
        _ostavel_news_end_list()
        if(NOT releases STREQUAL "")
            string(APPEND xml "      </description>\n    </release>\n")
        endif()
    endmacro()

    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
            _ostavel_news_end_release()
            list(APPEND releases "${CMAKE_MATCH_1}")
            list(APPEND dates "${CMAKE_MATCH_2}")
            string(APPEND xml "    <release version=\"${CMAKE_MATCH_1}\" "
                              "date=\"${CMAKE_MATCH_2}\">\n      <description>\n")
        elseif(releases STREQUAL "")
            # The file's own introduction.
        elseif(line MATCHES "^#")
            message(FATAL_ERROR "${news_file}: \"${line}\" is no release heading: "
                                "write \"## VERSION (YYYY-MM-DD)\"")
        elseif(line MATCHES "^- (.*)$")
            _ostavel_news_end_block()
            if(NOT in_list)
                string(APPEND xml "${indent}<ul>\n")
                set(in_list TRUE)
            endif()
            set(block li)
            set(words "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^ *$")
            if(block STREQUAL "p")
                _ostavel_news_end_block()
            endif()
        elseif(block STREQUAL "li" AND line MATCHES "^  +(.*)$")
            string(APPEND words " ${CMAKE_MATCH_1}")
        elseif(block STREQUAL "p")
            string(APPEND words " ${line}")
        else()
            _ostavel_news_end_list()
            set(block p)
            set(words "${line}")
        endif()
    endforeach()
    _ostavel_news_end_release()
    if(releases STREQUAL "")
        message(FATAL_ERROR "${news_file} tells of no release")
    endif()

    string(REPLACE "${semicolon}" ";" xml "${xml}")
    string(REPLACE "${open_bracket}" "[" xml "${xml}")
    string(REPLACE "${close_bracket}" "]" xml "${xml}")
    set(OSTAVEL_METAINFO_RELEASES "<releases>\n${xml}  </releases>" PARENT_SCOPE)

    list(FIND releases "${version}" index)
    if(index EQUAL -1)
        message(WARNING "${news_file} has no release ${version} yet: the software centres will "
                        "not list it")
        set(index 0)
    endif()
    list(GET dates ${index} date)
    set(OSTAVEL_RELEASE_DATE "${date}" PARENT_SCOPE)
endfunction()
