#!/usr/bin/env bash
# Second half of with-test-services.sh: runs inside the network namespace.
set -euo pipefail

display=1
# The daemon's interfaces: loopback, or those that with-two-interfaces.sh made.
interfaces=lo
while [ $# -gt 0 ]; do
  case "$1" in
    --no-display) display=0; shift ;;
    # Keep the caller's X display when there is one (the demo shows its window there).
    --host-display) [ -n "${DISPLAY:-}" ] && display=0; shift ;;
    --interfaces) interfaces="$2"; shift 2 ;;
    *) break ;;
  esac
done

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=dnssd-services.sh
. "$here/dnssd-services.sh"

work="$(mktemp -d /tmp/quorvel-services.XXXXXX)"
pids=()

cleanup() {
  stop_recorded "$work/started-pids"
  stop_started
  umount /etc/avahi/services 2>/dev/null || true
  umount /run/avahi-daemon 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Private runtime directory for avahi (pid file and the socket nss-mdns talks to).
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon

# The daemon's static services come from a folder of this run's own: a test writes
# service files there and sends the daemon SIGHUP, which announces a crowd of instances
# without a process for each.
mkdir "$work/services"
mount --bind "$work/services" /etc/avahi/services
export QUORVEL_AVAHI_SERVICES="$work/services"

start_system_bus "$work"
export DBUS_SYSTEM_BUS_ADDRESS="$bus_address"
start_avahi "$work" quorvel-test "$interfaces"
export QUORVEL_AVAHI_PID="$avahi_pid"
# For tests that stop the daemon and start it again: execs it with the same
# configuration; whatever it started is stopped on exit.
export QUORVEL_AVAHI_START="$work/start-avahi"
write_launcher "$QUORVEL_AVAHI_START" "$work/started-pids" \
  avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits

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
