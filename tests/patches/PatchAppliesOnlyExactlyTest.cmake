# cmake -DPATCH=<file> -DMODULES=<framework modules> -DWORK=<scratch directory>
#       -DQUORVEL_CMAKE_DIR=<the project's cmake/> -P PatchAppliesOnlyExactlyTest.cmake
#
# Applies the patch as the configure does to copies of the module it changes: the
# package's own, which must take it, and copies changed just enough that the patch tool
# on its defaults still takes the patch, with fuzz or at an offset, where the configure
# must refuse it.

find_program(patch_program patch REQUIRED)

file(READ "${PATCH}" text)
if(NOT text MATCHES "\n\\+\\+\\+ b/([^\r\n\t]+)")
    message(FATAL_ERROR "${PATCH} names no file")
endif()
set(patched_file "${CMAKE_MATCH_1}")
string(REGEX REPLACE "/.*" "" module "${patched_file}")

# The first hunk's first line of context: its number in the module's file.
if(NOT text MATCHES "\n@@ -([0-9]+)[^\n]*\n ")
    message(FATAL_ERROR "${PATCH}: its first hunk does not begin with context")
endif()
set(context_line "${CMAKE_MATCH_1}")

function(copy_module directory)
    file(REMOVE_RECURSE "${directory}")
    file(MAKE_DIRECTORY "${directory}")
    file(COPY "${MODULES}/${module}" DESTINATION "${directory}")
endfunction()

function(edit_copy directory sed_script)
    execute_process(COMMAND sed -i "${sed_script}" "${directory}/${patched_file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot edit ${directory}/${patched_file}")
    endif()
endfunction()

# Whether the patch tool, as the configure used to run it, takes the patch: and what it
# said about the hunks it took.
function(default_patch_takes directory said_variable)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${patch_program}" -p1 --batch --forward --dry-run -i "${PATCH}"
        WORKING_DIRECTORY "${directory}"
        RESULT_VARIABLE failed
        OUTPUT_VARIABLE said
        ERROR_VARIABLE said)
    if(failed)
        set(said "")
    endif()
    set(${said_variable} "${said}" PARENT_SCOPE)
endfunction()

function(apply_as_the_configure_does directory failed_variable said_variable)
    execute_process(
        COMMAND "${CMAKE_COMMAND}"
            "-DQUORVEL_CMAKE_DIR=${QUORVEL_CMAKE_DIR}"
            "-DPATCH=${PATCH}"
            "-DDIRECTORY=${directory}"
            "-DSOURCE=${MODULES}/${module}"
            -P "${CMAKE_CURRENT_LIST_DIR}/ApplyPatchExactly.cmake"
        RESULT_VARIABLE failed
        OUTPUT_VARIABLE said
        ERROR_VARIABLE said)
    set(${failed_variable} "${failed}" PARENT_SCOPE)
    set(${said_variable} "${said}" PARENT_SCOPE)
endfunction()

set(errors "")

# The package's module as it is: the patch applies, and changes the file.
set(pristine "${WORK}/pristine")
copy_module("${pristine}")
apply_as_the_configure_does("${pristine}" failed said)
if(failed)
    string(APPEND errors "the package's own ${module} was refused:\n${said}\n")
else()
    file(SHA256 "${MODULES}/${patched_file}" before)
    file(SHA256 "${pristine}/${patched_file}" after)
    if(before STREQUAL after)
        string(APPEND errors "applied to the package's own ${module}, the patch changed nothing in ${patched_file}\n")
    endif()
endif()

# Changed modules, each with what the default patch tool says when it takes the patch
# anyway. The first context line keeps its line end (the file's may be CRLF).
set(cases "context" "offset")
set(context_description "one line of the first hunk's context changed")
set(context_edit "${context_line}s|^|// changed by a newer package |")
set(context_sign "with fuzz")
set(offset_description "a line added above every hunk")
set(offset_edit "1p")
set(offset_sign "offset")

foreach(case IN LISTS cases)
    set(copy "${WORK}/${case}")
    copy_module("${copy}")
    edit_copy("${copy}" "${${case}_edit}")

    default_patch_takes("${copy}" default_said)
    if(NOT default_said MATCHES "${${case}_sign}")
        string(APPEND errors "${${case}_description}: the default patch tool did not take the patch ${${case}_sign}, "
                             "so the case shows nothing:\n${default_said}\n")
    endif()

    apply_as_the_configure_does("${copy}" failed said)
    # CMake folds the lines of an error's text where the paths in it put the ends.
    string(REGEX REPLACE "[ \t\r\n]+" " " said_in_one_line "${said}")
    if(NOT failed)
        string(APPEND errors "${${case}_description}: the patch was taken:\n${said}\n")
    elseif(NOT said_in_one_line MATCHES "does not apply exactly")
        string(APPEND errors "${${case}_description}: refused, but not for applying inexactly:\n${said}\n")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")

if(errors)
    message(FATAL_ERROR "${errors}")
endif()
message(STATUS "${PATCH}: applies to ${module} as packaged, and not to ${module} changed under it")
