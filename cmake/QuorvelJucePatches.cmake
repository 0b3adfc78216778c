# quorvel_patch_juce_module(<module> PATCHES <file> ...)
#
# Compiles a framework module from a patched copy instead of Debian's package, which
# stays as it is. Every target that compiles the module gets the copy, since the
# module's own interface target is pointed at it: the plug-in's shared code, the tests,
# benchmarks and fuzzers that link it, and the tests that compile the framework again.
# The module's headers keep coming from the package, so a patch may change only what the
# module's own source files include and no other module sees.
#
# The copy is made at configure time, in <build>/juce-patched/<module>, from the
# package's module with the patches applied in the order given (patch -p1 from the
# modules directory: "a/<module>/..."). It is made again only when a patch or a file a
# patch touches has changed, so reconfiguring leaves it, and what was built from it,
# alone. Nothing is downloaded.
function(quorvel_patch_juce_module module)
    cmake_parse_arguments(ARG "" "" "PATCHES" ${ARGN})

    find_program(QUORVEL_PATCH_PROGRAM patch REQUIRED)

    set(pristine "${JUCE_MODULES_DIR}/${module}")
    set(copies "${CMAKE_BINARY_DIR}/juce-patched")
    set(copy "${copies}/${module}")

    # What the copy is made from: the patches, and the package's files they change.
    set(key "")
    foreach(patch IN LISTS ARG_PATCHES)
        file(SHA256 "${patch}" hash)
        string(APPEND key "${patch} ${hash}\n")
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/${module}/([^\t\r]*).*" "\\1" relative "${target}")
            file(SHA256 "${pristine}/${relative}" hash)
            string(APPEND key "${relative} ${hash}\n")
        endforeach()
    endforeach()
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES})

    set(stamp "${copies}/${module}.made-from")
    set(made_from "")
    if(EXISTS "${stamp}" AND EXISTS "${copy}")
        file(READ "${stamp}" made_from)
    endif()

    if(NOT made_from STREQUAL key)
        message(STATUS "Patching ${module} into ${copy}")
        set(work "${copies}/${module}.partial")
        file(REMOVE_RECURSE "${work}" "${copy}" "${stamp}")
        file(MAKE_DIRECTORY "${work}")
        file(COPY "${pristine}" DESTINATION "${work}")

        foreach(patch IN LISTS ARG_PATCHES)
            execute_process(
                COMMAND "${QUORVEL_PATCH_PROGRAM}" -p1 --batch --forward --silent -i "${patch}"
                WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE failed
                OUTPUT_VARIABLE said
                ERROR_VARIABLE said)
            if(failed)
                message(FATAL_ERROR "${patch} does not apply to ${pristine}:\n${said}")
            endif()
        endforeach()

        file(RENAME "${work}/${module}" "${copy}")
        file(REMOVE_RECURSE "${work}")
        file(WRITE "${stamp}" "${key}")
    endif()

    # The module's sources, as the framework's config listed them, from the copy.
    get_target_property(sources ${module} INTERFACE_SOURCES)
    set(patched_sources ${sources})
    list(TRANSFORM patched_sources REPLACE "^${pristine}/" "${copy}/")
    if(patched_sources STREQUAL sources)
        message(FATAL_ERROR "${module} compiles nothing from ${pristine}: the patched copy would not be used")
    endif()
    set_target_properties(${module} PROPERTIES
        INTERFACE_SOURCES "${patched_sources}"
        INTERFACE_JUCE_MODULE_SOURCES "${patched_sources}")
endfunction()
