# quorvel_add_test(<name> SOURCES ... [LABELS ...] [LIBRARIES ...] [NO_JUCE]
#                  [TIMEOUT seconds] [RESOURCE_LOCK name])
#
# Adds a GoogleTest executable whose cases show up one by one in ctest. Unless NO_JUCE
# is given it links the plug-in's shared code and the JUCE test support (a main that
# starts JUCE's GUI support on the test's main thread, which becomes the message thread).
# The plug-in's shared code links the JUCE modules privately, so a test copies its
# include directories and compile definitions.
function(quorvel_add_test name)
    cmake_parse_arguments(ARG "NO_JUCE" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LABELS;LIBRARIES" ${ARGN})

    add_executable(${name} ${ARG_SOURCES})
    quorvel_enable_warnings(${name})

    if(ARG_NO_JUCE)
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBRARIES})
    else()
        target_link_libraries(${name} PRIVATE quorvel_test_support Quorvel
            GTest::gtest GTest::gmock ${ARG_LIBRARIES})
        quorvel_use_plugin_build_settings(${name})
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
    set(properties TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABELS)
        list(JOIN ARG_LABELS "\\;" labels)
        list(APPEND properties LABELS "${labels}")
    endif()
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 120
        NO_PRETTY_VALUES
        PROPERTIES ${properties})
endfunction()

function(quorvel_use_plugin_build_settings target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Quorvel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Quorvel,COMPILE_DEFINITIONS>)
endfunction()
