# Helpers shared by every folder of the build.

# Warnings as errors on our own code only; JUCE's module sources stay untouched.
function (quorlin_warnings target)
    target_compile_options (${target} PRIVATE -Wall -Wextra -Werror
        $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
endfunction()

# A static library of our own that uses JUCE: it compiles against the plugin's shared code
# with the same definitions (so every translation unit sees one JUCE configuration) and
# links it for the module objects.
function (quorlin_juce_library target)
    add_library (${target} STATIC ${ARGN})
    quorlin_use_juce (${target})
    quorlin_warnings (${target})
endfunction()

function (quorlin_use_juce target)
    target_include_directories (${target} SYSTEM PUBLIC
        $<TARGET_PROPERTY:QuorlinPianoLite,INCLUDE_DIRECTORIES>)
    target_include_directories (${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions (${target} PUBLIC
        $<TARGET_PROPERTY:QuorlinPianoLite,COMPILE_DEFINITIONS>)
    target_link_libraries (${target} PUBLIC QuorlinPianoLite)
endfunction()

# The sources of one folder, picked up as they are added.
function (quorlin_glob_sources out dir)
    file (GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    set (${out} ${found} PARENT_SCOPE)
endfunction()
