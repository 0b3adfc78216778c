# Finds everything the build uses among Debian's packages. Nothing is downloaded.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(JUCE 7.0.5 CONFIG REQUIRED)

# Mends in the framework that cannot wait for a new package (patches/juce/README.md).
include(QuorvelJucePatches)
quorvel_patch_juce_module(juce_core
    PATCHES "${PROJECT_SOURCE_DIR}/patches/juce/0001-child-process-closes-its-pipe-once.patch")
quorvel_patch_juce_module(juce_events
    PATCHES "${PROJECT_SOURCE_DIR}/patches/juce/0002-timer-stopped-elsewhere-waits-for-its-callback.patch")

# The dns_sd interface; on Linux Avahi's compatibility library offers it.
pkg_check_modules(DNSSD REQUIRED IMPORTED_TARGET avahi-compat-libdns_sd)

# Host names of ".local" peers, asked of the avahi-daemon without nss-mdns.
pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)

# Installed fonts, for the letters the embedded ones lack.
pkg_check_modules(FONTS REQUIRED IMPORTED_TARGET fontconfig freetype2)

# The link: cppzmq's header-only binding over libzmq (which brings libsodium itself).
find_package(cppzmq REQUIRED)

if(QUORVEL_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

if(QUORVEL_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
