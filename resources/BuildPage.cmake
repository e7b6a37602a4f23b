# Builds the page with Vite into PAGE_OUTPUT_DIR and fails unless it wrote exactly
# PAGE_OUTPUT_NAMES, since the embedded-file list is fixed when the build is configured.
cmake_minimum_required (VERSION 3.22)

if (NOT EXISTS "${PAGE_SOURCE_DIR}/node_modules/.package-lock.json")
    message (FATAL_ERROR "The page's packages are not installed: run `npm ci` in "
                         "${PAGE_SOURCE_DIR} (scripts/setup does).")
endif()

execute_process (
    COMMAND "${CMAKE_COMMAND}" -E env "QUORLIN_PAGE_OUT=${PAGE_OUTPUT_DIR}" "${NPM}" run build
    WORKING_DIRECTORY "${PAGE_SOURCE_DIR}"
    RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "Building the page failed (npm run build: ${result}).")
endif()

file (GLOB_RECURSE written LIST_DIRECTORIES false RELATIVE "${PAGE_OUTPUT_DIR}" "${PAGE_OUTPUT_DIR}/*")
set (unexpected ${written})
list (REMOVE_ITEM unexpected ${PAGE_OUTPUT_NAMES})
set (missing ${PAGE_OUTPUT_NAMES})
if (written)
    list (REMOVE_ITEM missing ${written})
endif()
if (unexpected OR missing)
    file (REMOVE_RECURSE "${PAGE_OUTPUT_DIR}")
    message (FATAL_ERROR "Vite's output does not match the embedded-file list in "
                         "resources/CMakeLists.txt: unexpected [${unexpected}], missing [${missing}].")
endif()
