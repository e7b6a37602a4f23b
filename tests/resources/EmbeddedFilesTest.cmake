# Runs as `cmake -DSOURCE_DIR=... -DWORK_DIR=... -P EmbeddedFilesTest.cmake`: the checks on the
# embedded files, each case a script of its own run by cmake, since the checks stop with a
# fatal error.
cmake_minimum_required (VERSION 3.22)

set (failures 0)

# expect (NAME name RESULT ok|fail [OUTPUT regex] SCRIPT cmake-code): runs the code as a script.
function (expect)
    cmake_parse_arguments (ARG "" "NAME;RESULT;OUTPUT;SCRIPT" "" ${ARGN})
    string (MAKE_C_IDENTIFIER "${ARG_NAME}" file)
    set (file "${WORK_DIR}/${file}.cmake")
    file (WRITE "${file}" "${ARG_SCRIPT}")
    execute_process (COMMAND "${CMAKE_COMMAND}" -P "${file}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set (text "${out}${err}")
    string (REGEX REPLACE "[ \n]+" " " flat "${text}")
    set (passed TRUE)
    if ((ARG_RESULT STREQUAL "ok" AND NOT result EQUAL 0) OR (ARG_RESULT STREQUAL "fail" AND result EQUAL 0))
        set (passed FALSE)
    endif()
    if (ARG_OUTPUT AND NOT flat MATCHES "${ARG_OUTPUT}")
        set (passed FALSE)
    endif()
    if (passed)
        message ("ok - ${ARG_NAME}")
    else()
        message ("not ok - ${ARG_NAME}: exit ${result}\n${text}")
        math (EXPR count "${failures} + 1")
        set (failures ${count} PARENT_SCOPE)
    endif()
endfunction()

file (REMOVE_RECURSE "${WORK_DIR}")
file (MAKE_DIRECTORY "${WORK_DIR}")

# Resource names.
set (names "list (APPEND CMAKE_MODULE_PATH \"${SOURCE_DIR}/cmake\")\ninclude (QuorlinResourceNames)\n")
expect (NAME "distinct names embed together" RESULT ok
    SCRIPT "${names}quorlin_check_resource_names (/a/index.html /a/assets/index.js /a/assets/index.css /r/Parameters.yaml)")
expect (NAME "a dropped dash makes two names one, and both files are named" RESULT fail
    OUTPUT "\"/a/assets/font-a.woff2\" and \"/a/assets/fonta.woff2\" both get the resource name \"fonta_woff2\""
    SCRIPT "${names}quorlin_check_resource_names (/a/assets/font-a.woff2 /a/assets/fonta.woff2)")
expect (NAME "the folder does not tell files apart" RESULT fail OUTPUT "\"index_js\""
    SCRIPT "${names}quorlin_check_resource_names (/a/index.js /a/assets/index.js)")
expect (NAME "a leading digit gets an underscore, so it meets the name that has one" RESULT fail OUTPUT "\"_1x_png\""
    SCRIPT "${names}quorlin_check_resource_names (/a/1x.png /a/_1x.png)")

# The build step, against a stand-in for npm that writes the files it is given.
set (page_dir "${WORK_DIR}/page")
file (MAKE_DIRECTORY "${page_dir}/node_modules")
file (WRITE "${page_dir}/node_modules/.package-lock.json" "{}")
function (build_step out case)
    set (npm "${WORK_DIR}/npm-${case}")
    set (body "#!/bin/sh\nmkdir -p \"$QUORLIN_PAGE_OUT/assets\"\n")
    foreach (file ${ARGN})
        string (APPEND body "echo x > \"$QUORLIN_PAGE_OUT/${file}\"\n")
    endforeach()
    file (WRITE "${npm}" "${body}")
    file (CHMOD "${npm}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set (${out} "set (NPM \"${npm}\")
set (PAGE_SOURCE_DIR \"${page_dir}\")
set (PAGE_OUTPUT_DIR \"${WORK_DIR}/out-${case}\")
set (PAGE_OUTPUT_NAMES index.html assets/index.js)
include (\"${SOURCE_DIR}/resources/BuildPage.cmake\")" PARENT_SCOPE)
endfunction()

build_step (exact exact index.html assets/index.js)
build_step (extra extra index.html assets/index.js assets/chunk-x.js)
build_step (short short index.html)
expect (NAME "the build step passes when Vite wrote the list" RESULT ok SCRIPT "${exact}")
expect (NAME "a file outside the list fails the build step" RESULT fail
    OUTPUT "unexpected \\[assets/chunk-x.js\\], missing \\[\\]" SCRIPT "${extra}")
if (EXISTS "${WORK_DIR}/out-extra")
    message ("not ok - a failed check leaves no output behind for the next build to take")
    math (EXPR failures "${failures} + 1")
endif()
expect (NAME "a file of the list not written fails the build step" RESULT fail
    OUTPUT "unexpected \\[\\], missing \\[assets/index.js\\]" SCRIPT "${short}")
file (REMOVE "${page_dir}/node_modules/.package-lock.json")
expect (NAME "packages not installed are named as the reason" RESULT fail OUTPUT "run `npm ci`" SCRIPT "${exact}")

file (REMOVE_RECURSE "${WORK_DIR}")
if (failures GREATER 0)
    message (FATAL_ERROR "${failures} failed")
endif()
