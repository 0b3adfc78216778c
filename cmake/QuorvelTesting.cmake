# quorvel_add_test(<name> SOURCES ... [LABELS ...] [LIBRARIES ...] [NO_JUCE]
#                  [TIMEOUT seconds] [RESOURCE_LOCK name] [NO_DISCOVERY])
#
# Adds a GoogleTest executable whose cases show up one by one in ctest. Unless NO_JUCE
# is given it links the plug-in's shared code and the JUCE test support (a main that
# starts JUCE's GUI support on the test's main thread, which becomes the message thread).
# NO_DISCOVERY leaves the registration with ctest to the caller (for cases that must run
# inside an environment that a script sets up).
# The plug-in's shared code links the JUCE modules privately, so a test copies its
# include directories and compile definitions.
function(quorvel_add_test name)
    cmake_parse_arguments(ARG "NO_JUCE;NO_DISCOVERY" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LABELS;LIBRARIES" ${ARGN})

    add_executable(${name} ${ARG_SOURCES})
    quorvel_enable_warnings(${name})

    if(ARG_NO_JUCE)
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBRARIES})
    else()
        target_link_libraries(${name} PRIVATE quorvel_test_support Quorvel
            GTest::gtest GTest::gmock ${ARG_LIBRARIES})
        quorvel_use_plugin_build_settings(${name})
    endif()

    if(ARG_NO_DISCOVERY)
        return()
    endif()

    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()

    quorvel_discover_tests(${name} TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK "${ARG_RESOURCE_LOCK}" LABELS ${ARG_LABELS})
endfunction()

# Registers every GoogleTest case of <target> with ctest, one entry per case.
# Labels say which services a case needs ("dnssd": the avahi-daemon, "display": an X
# server), so that `ctest -L` can pick them. Cases that hold something no two may use at
# once (the fixed link ports on 127.0.0.1, which a peer found through the test daemon
# binds) name it as RESOURCE_LOCK.
function(quorvel_discover_tests target)
    cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()

    set(locks ${ARG_RESOURCE_LOCK})
    # One X server, one pointer and one focused window for all of them: tests that show
    # windows and move the mouse take turns.
    if("display" IN_LIST ARG_LABELS)
        list(APPEND locks quorvel_display)
    endif()

    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 120
        NO_PRETTY_VALUES
        TEST_LIST ${target}_TESTS
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})

    # gtest_discover_tests cannot hand a property more than one value (a second label
    # would become a property name of its own), so the lists are set by a file that
    # ctest reads after the discovered cases.
    set(properties "")
    if(ARG_LABELS)
        string(APPEND properties " LABELS [==[${ARG_LABELS}]==]")
    endif()
    if(locks)
        string(APPEND properties " RESOURCE_LOCK [==[${locks}]==]")
    endif()
    if(properties)
        set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
        file(WRITE "${file}"
            "if(${target}_TESTS)\n"
            "  set_tests_properties(\${${target}_TESTS} PROPERTIES${properties})\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
    endif()
endfunction()

function(quorvel_use_plugin_build_settings target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Quorvel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Quorvel,COMPILE_DEFINITIONS>)
endfunction()
