#!/usr/bin/env bash
# The whole road with one command: builds the plug-in and the stand-in peer, starts a
# private avahi-daemon (in a network namespace of its own, as the tests do), announces
# the peer with a sample project, and runs the Standalone plug-in with a saved state
# that names that peer. The peer's output shows the open-project request; the window
# shows the destination and the peer's current project.
#
#   ./demo.sh [--seconds N]
#
# Without a display it runs under Xvfb and leaves build/demo-screenshot.png. Stops
# everything it started on Ctrl-C, or after N seconds.
set -euo pipefail
cd "$(dirname "$0")"

seconds=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || { echo "demo.sh: --seconds needs a whole number" >&2; exit 2; }
      seconds="$2"; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target Quorvel_Standalone quorvel_standin_peer

exec scripts/with-test-services.sh --host-display scripts/demo-inner.sh "$seconds"
