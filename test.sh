#!/usr/bin/env bash
# Set-up, build and the whole test suite, as CI runs it:
#   ./test.sh
# Installs missing Debian packages, builds into build/, and runs ctest next to a
# private avahi-daemon and X server (scripts/with-test-services.sh).
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/setup.sh

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

scripts/with-test-services.sh ctest --test-dir build --output-on-failure -j"$jobs"
