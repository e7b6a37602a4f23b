# The page's server finds an embedded file by its name alone, turned into a resource name:
# "." becomes "_", any other character outside letters, digits and "_" is dropped, and a name
# that begins with a digit gets a leading "_". Two files whose names turn into the same one
# would hide each other, so configuring stops and names both.
function (quorlin_resource_name file out)
    get_filename_component (name "${file}" NAME)
    string (REPLACE "." "_" name "${name}")
    string (REGEX REPLACE "[^A-Za-z0-9_]" "" name "${name}")
    if (name MATCHES "^[0-9]")
        set (name "_${name}")
    endif()
    set (${out} "${name}" PARENT_SCOPE)
endfunction()

function (quorlin_check_resource_names)
    set (seen_names)
    set (seen_files)
    foreach (file ${ARGN})
        quorlin_resource_name ("${file}" name)
        list (FIND seen_names "${name}" earlier)
        if (NOT earlier EQUAL -1)
            list (GET seen_files ${earlier} earlier_file)
            message (FATAL_ERROR "Embedded files \"${earlier_file}\" and \"${file}\" both get the "
                                 "resource name \"${name}\"; rename one of them.")
        endif()
        list (APPEND seen_names "${name}")
        list (APPEND seen_files "${file}")
    endforeach()
endfunction()
