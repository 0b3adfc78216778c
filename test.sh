#!/usr/bin/env bash
# Set-up, build and tests, as CI runs them:
#   ./test.sh                the whole suite, Release build in build/
#   ./test.sh --sanitizers   the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#                            (clang, build-asan/), and the concurrency tests under
#                            ThreadSanitizer (clang, build-tsan/)
#   ./test.sh --fuzz         each fuzz target for QUORVEL_FUZZ_SECONDS (default 60) seconds,
#                            from its seed corpus (built in build-asan/)
#   ./test.sh --all          all of the above; .ci/run uses it
# Installs missing Debian packages and runs everything next to a private avahi-daemon and
# X server (scripts/with-test-services.sh). Any failure, report or crash fails the run.
set -euo pipefail
cd "$(dirname "$0")"

plain=0 sanitizers=0 fuzz=0
[ $# -eq 0 ] && plain=1
for option in "$@"; do
  case "$option" in
    --sanitizers) sanitizers=1 ;;
    --fuzz) fuzz=1 ;;
    --all) plain=1 sanitizers=1 fuzz=1 ;;
    *) echo "usage: $0 [--sanitizers] [--fuzz] [--all]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh

jobs="$(nproc)"
here="$PWD"
stage() { echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
services=(scripts/with-test-services.sh)

# Instrumented builds: clang, light optimisation, only what the tests need.
configure_instrumented() { # dir sanitizer extra-options...
  local dir=$1 sanitizer=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUORVEL_SANITIZE="$sanitizer" -DQUORVEL_BUILD_BENCHMARKS=OFF \
    -DQUORVEL_BUILD_VST3_HOST_TEST=OFF "$@"
}

# What ThreadSanitizer runs: the programs labelled "concurrency" (the link's tasks and
# shut-down, destination switches against those tasks, a flooding peer, restores and
# releases on a host thread next to the window and discovery), and the cases of other
# programs that use one part from several threads (discovery's host-name look-ups among
# them). ThreadSanitizer cannot follow the helper threads that glibc starts inside
# getaddrinfo_a (it first meets them in malloc, unknown to it, and crashes), so the
# look-up cases here ask only for ".local" names, which go to the avahi-daemon.
concurrency_programs=(link_tests link_start_tests switching_tests concurrency_tests herald_tests discovery_tests discovery_dnssd_tests discovery_crowd_tests lookandfeel_tests)
concurrency_cases='^(TestBackEndThreads\.|ZeroConfManager\.LookupsOnTwoThreadsAtOnce|HostNameResolver/(LookUpTurn|WaitingName|PlaceFreed)\.|UnanswerableName\.|DnssdDiscovery\.AHostNoOneAnswers|DnssdCrowd\.BackEndsPolledOnSeveralThreadsAtOnce|LookAndFeelTest\.TwoThreadsDrawing)'

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export TSAN_OPTIONS="suppressions=$here/tests/sanitizers/tsan.supp:second_deadlock_stack=1"

if [ $sanitizers -eq 1 ] || [ $fuzz -eq 1 ]; then
  configure_instrumented build-asan address -DQUORVEL_BUILD_FUZZERS=ON
  cmake --build build-asan -j"$jobs"
fi

if [ $sanitizers -eq 1 ]; then
  stage "AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
  "${services[@]}" ctest --test-dir build-asan --output-on-failure -j"$jobs"

  stage "ThreadSanitizer: the concurrency tests"
  configure_instrumented build-tsan thread
  cmake --build build-tsan -j"$jobs" --target "${concurrency_programs[@]}"
  "${services[@]}" ctest --test-dir build-tsan -L concurrency --output-on-failure -j"$jobs"
  "${services[@]}" ctest --test-dir build-tsan -R "$concurrency_cases" --output-on-failure -j"$jobs"
fi

if [ $fuzz -eq 1 ]; then
  stage "Fuzzing, ${QUORVEL_FUZZ_SECONDS:-60} s per target"
  "${services[@]}" --no-display scripts/run-fuzzers.sh build-asan "${QUORVEL_FUZZ_SECONDS:-60}"
fi

if [ $plain -eq 1 ]; then
  stage "Release build: the whole suite"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$jobs"
  "${services[@]}" ctest --test-dir build --output-on-failure -j"$jobs"
fi
