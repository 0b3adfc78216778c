# QUORVEL_SANITIZE selects an instrumented build, in a build directory of its own:
#   address   AddressSanitizer + UndefinedBehaviorSanitizer
#   thread    ThreadSanitizer
# QUORVEL_BUILD_FUZZERS (with address) also adds libFuzzer's coverage to every target and
# builds the fuzz targets under fuzz/.
set(QUORVEL_SANITIZE "" CACHE STRING "Sanitizer build: '', 'address' or 'thread'")
option(QUORVEL_BUILD_FUZZERS "Build the libFuzzer targets (clang, with QUORVEL_SANITIZE=address)" OFF)

if(QUORVEL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(QUORVEL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT QUORVEL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QUORVEL_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(NOT QUORVEL_SANITIZE STREQUAL "")
    # Light optimisation and line tables only: reports keep their file and line, and the
    # framework compiles in a fraction of the time that full debug information takes.
    add_compile_options(-O1 -gline-tables-only)
endif()

if(QUORVEL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT QUORVEL_SANITIZE STREQUAL "address")
        message(FATAL_ERROR "QUORVEL_BUILD_FUZZERS needs clang and QUORVEL_SANITIZE=address")
    endif()
    # Coverage for the fuzzers in everything they reach; only the fuzz targets link
    # libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
