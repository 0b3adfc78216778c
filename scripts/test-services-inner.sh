#!/usr/bin/env bash
# Second half of with-test-services.sh: runs inside the network namespace.
set -euo pipefail

display=1
case "${1:-}" in
  --no-display) display=0; shift ;;
  # Keep the caller's X display when there is one (the demo shows its window there).
  --host-display) [ -n "${DISPLAY:-}" ] && display=0; shift ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=dnssd-services.sh
. "$here/dnssd-services.sh"

work="$(mktemp -d /tmp/quorvel-services.XXXXXX)"
pids=()

cleanup() {
  stop_started
  umount /run/avahi-daemon 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Private runtime directory for avahi (pid file and the socket nss-mdns talks to).
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon

start_system_bus "$work"
export DBUS_SYSTEM_BUS_ADDRESS="$bus_address"
start_avahi "$work" quorvel-test lo
export QUORVEL_AVAHI_PID="$avahi_pid"

if [ $display -eq 1 ]; then
  n=$(( ($$ % 400) + 100 ))
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  export DISPLAY=":$n"
  export QUORVEL_XVFB=1
  openbox > "$work/openbox.log" 2>&1 &
  pids+=("$!")
  sleep 0.5
fi

run_next_to_services "$@" || exit $?
