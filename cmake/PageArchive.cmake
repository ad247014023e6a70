# The editor's web page, built from webui/ and zipped into the plug-in.
#
# Included by the top CMakeLists.txt, this file adds the build step: whenever a page source
# changes, the page is built with Vite into <build>/page/dist, zipped with "index.html" at the
# root into <build>/page/page.zip, and the zip's bytes are written as the arrays
# pageArchiveData / pageArchiveSize into <build>/page/PageArchiveData.cpp, which is compiled
# into the ZarnMidiPlayer library.
#
# Run with "cmake -P" it is that build step itself, and needs:
#   WEBUI_DIR, OUTPUT_DIR, JUCE_SOURCE_DIR, NODE, NPM, ZIP
# OUTPUT_DIR may be used alone to build the page without zipping it: set PAGE_ONLY to ON.

if(CMAKE_SCRIPT_MODE_FILE)
    function(zarn_run_checked what)
        execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WEBUI_DIR}" RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Page build: ${what} failed (${result})")
        endif()
    endfunction()

    # npm ci when the lock or the Node version changed, or when the installed toolchain does
    # not load; scripts/setup keeps the same stamp and makes the same check.
    file(SHA256 "${WEBUI_DIR}/package-lock.json" lock_sum)
    execute_process(COMMAND "${NODE}" --version OUTPUT_VARIABLE node_version
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Page build: ${NODE} does not run (${result})")
    endif()
    set(wanted_stamp "${lock_sum} node-${node_version}")
    set(stamp "${WEBUI_DIR}/node_modules/.lock-sum")
    set(toolchain_check "${CMAKE_CURRENT_LIST_DIR}/../scripts/node/toolchain-loads.mjs")
    set(installed_stamp "")
    if(EXISTS "${stamp}")
        file(STRINGS "${stamp}" installed_stamp LIMIT_COUNT 1)
    endif()
    set(toolchain_loads 1)
    if(installed_stamp STREQUAL wanted_stamp)
        execute_process(COMMAND "${NODE}" "${toolchain_check}" "${WEBUI_DIR}"
                        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE toolchain_loads)
    endif()
    if(NOT toolchain_loads EQUAL 0)
        message(STATUS "Page build: installing the page's npm packages")
        file(REMOVE "${stamp}")
        zarn_run_checked("npm ci" "${NPM}" ci --no-audit --no-fund --loglevel=error)
        zarn_run_checked("the toolchain check" "${NODE}" "${toolchain_check}" "${WEBUI_DIR}")
        file(WRITE "${stamp}" "${wanted_stamp}\n")
    endif()

    set(dist "${OUTPUT_DIR}/dist")
    zarn_run_checked("vite build"
        "${CMAKE_COMMAND}" -E env "JUCE_SOURCE_DIR=${JUCE_SOURCE_DIR}"
        "${NODE}" "${WEBUI_DIR}/node_modules/vite/bin/vite.js" build
            --outDir "${dist}" --emptyOutDir --logLevel warn)

    foreach(required index.html iconoir.css)
        if(NOT EXISTS "${dist}/${required}")
            message(FATAL_ERROR "Page build: ${required} is missing from ${dist}")
        endif()
    endforeach()

    if(PAGE_ONLY)
        return()
    endif()

    # The shell first, then every other file in name order, with their folder paths.
    file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${dist}" "${dist}/*")
    list(REMOVE_ITEM entries index.html)
    list(SORT entries)
    set(archive "${OUTPUT_DIR}/page.zip")
    file(REMOVE "${archive}")
    execute_process(COMMAND "${ZIP}" -q -X -9 "${archive}" index.html ${entries}
        WORKING_DIRECTORY "${dist}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Page build: zip failed (${result})")
    endif()

    file(SIZE "${archive}" archive_size)
    file(READ "${archive}" archive_hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," archive_bytes "${archive_hex}")
    string(REPEAT "0x[0-9a-f][0-9a-f]," 20 line_of_bytes)
    string(REGEX REPLACE "(${line_of_bytes})" "\\1\n    " archive_bytes "${archive_bytes}")
    file(WRITE "${OUTPUT_DIR}/PageArchiveData.cpp.new"
"// Made by the build from the page archive; do not edit.
#include <cstddef>

extern const unsigned char pageArchiveData[];
extern const std::size_t pageArchiveSize;

const unsigned char pageArchiveData[] =
{
    ${archive_bytes}
};

const std::size_t pageArchiveSize = ${archive_size};
")
    file(RENAME "${OUTPUT_DIR}/PageArchiveData.cpp.new" "${OUTPUT_DIR}/PageArchiveData.cpp")
    return()
endif()

find_program(ZARN_NODE node REQUIRED)
find_program(ZARN_NPM npm REQUIRED)
find_program(ZARN_ZIP zip REQUIRED)

set(ZARN_WEBUI_DIR "${CMAKE_CURRENT_SOURCE_DIR}/webui")
set(ZARN_PAGE_DIR "${CMAKE_BINARY_DIR}/page")
set(ZARN_JUCE_BRIDGE_DIR "${JUCE_SOURCE_DIR}/modules/juce_gui_extra/native/javascript")

file(GLOB_RECURSE zarn_page_sources CONFIGURE_DEPENDS
    "${ZARN_WEBUI_DIR}/src/*"
    "${ZARN_WEBUI_DIR}/tools/*"
    "${ZARN_JUCE_BRIDGE_DIR}/*.js")
list(APPEND zarn_page_sources
    "${ZARN_WEBUI_DIR}/index.html"
    "${ZARN_WEBUI_DIR}/vite.config.js"
    "${ZARN_WEBUI_DIR}/package.json"
    "${ZARN_WEBUI_DIR}/package-lock.json"
    "${CMAKE_CURRENT_LIST_FILE}")

add_custom_command(
    OUTPUT "${ZARN_PAGE_DIR}/PageArchiveData.cpp"
    BYPRODUCTS "${ZARN_PAGE_DIR}/page.zip"
    COMMAND "${CMAKE_COMMAND}"
        "-DWEBUI_DIR=${ZARN_WEBUI_DIR}"
        "-DOUTPUT_DIR=${ZARN_PAGE_DIR}"
        "-DJUCE_SOURCE_DIR=${JUCE_SOURCE_DIR}"
        "-DNODE=${ZARN_NODE}"
        "-DNPM=${ZARN_NPM}"
        "-DZIP=${ZARN_ZIP}"
        -P "${CMAKE_CURRENT_LIST_FILE}"
    DEPENDS ${zarn_page_sources}
    COMMENT "Building the page and its archive"
    VERBATIM)

add_custom_target(zarn_page_archive DEPENDS "${ZARN_PAGE_DIR}/PageArchiveData.cpp")
target_sources(ZarnMidiPlayer PRIVATE "${ZARN_PAGE_DIR}/PageArchiveData.cpp")
