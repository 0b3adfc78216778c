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
# modules directory: "a/<module>/..."), each exactly (quorvel_apply_patch_exactly). It is
# made again only when a patch or the package's module has changed, so reconfiguring
# leaves it, and what was built from it, alone. Nothing is downloaded.
function(quorvel_patch_juce_module module)
    cmake_parse_arguments(ARG "" "" "PATCHES" ${ARGN})

    set(pristine "${JUCE_MODULES_DIR}/${module}")
    set(copies "${CMAKE_BINARY_DIR}/juce-patched")
    set(copy "${copies}/${module}")

    # What the copy is made from: the package's module (its files as a newer package
    # would change them) and the patches.
    file(GLOB_RECURSE files LIST_DIRECTORIES FALSE RELATIVE "${pristine}" "${pristine}/*")
    list(SORT files)
    set(listing "")
    foreach(entry IN LISTS files)
        file(TIMESTAMP "${pristine}/${entry}" modified "%s" UTC)
        string(APPEND listing "${entry} ${modified}\n")
    endforeach()
    string(SHA256 key "${listing}")
    # A copy made while patches could still apply with fuzz is made again.
    string(APPEND key " ${module} applied exactly\n")
    foreach(patch IN LISTS ARG_PATCHES)
        file(SHA256 "${patch}" hash)
        string(APPEND key "${patch} ${hash}\n")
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
            quorvel_apply_patch_exactly("${patch}" "${work}" "${pristine}")
        endforeach()

        # The copy keeps the package's times, which may be older than what was built from
        # an earlier copy: newer times make everything that includes it build again.
        file(GLOB_RECURSE copied LIST_DIRECTORIES FALSE "${work}/*")
        file(TOUCH_NOCREATE ${copied})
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

# quorvel_apply_patch_exactly(<patch> <directory> <source>)
#
# Applies <patch> with patch -p1 in <directory>, a copy of <source>, and stops the
# configure unless every hunk applied at the very lines it names, with all of its
# context. A module changed under a patch (a new package, another distribution's
# changes) may still take it with an offset or with fuzz, and then nothing guarantees
# that the change landed where its author meant, or that what it mends is still
# there: the patch has to be looked at again. Works in script mode too.
function(quorvel_apply_patch_exactly patch directory source)
    find_program(QUORVEL_PATCH_PROGRAM patch REQUIRED)

    # No fuzz, so a hunk whose context has changed fails; an offset the tool takes at any
    # fuzz, and says so. It speaks of a hunk only when the hunk did not apply as written
    # (in English, whatever the machine's language).
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C
                "${QUORVEL_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -i "${patch}"
        WORKING_DIRECTORY "${directory}"
        RESULT_VARIABLE failed
        OUTPUT_VARIABLE said
        ERROR_VARIABLE said)
    if(failed OR said MATCHES "Hunk #[0-9]+")
        message(FATAL_ERROR "${patch} does not apply exactly to ${source} (no offset or fuzz is taken):\n${said}")
    endif()
endfunction()
