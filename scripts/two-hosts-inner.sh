#!/usr/bin/env bash
# Second half of with-two-hosts.sh: runs on the plug-in's host, in a mount namespace of
# its own.
#   two-hosts-inner.sh WORK COMMAND [ARGS...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=dnssd-services.sh
. "$here/dnssd-services.sh"

work="$1"
shift
pids=()

cleanup() {
  stop_recorded "$work/started-pids"
  stop_started
  umount /run/avahi-daemon 2>/dev/null || true
}
trap cleanup EXIT

# The runtime directory holds the socket that nss-mdns asks, so the command, which
# resolves the peer's .local name, runs in this mount namespace too.
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon

start_system_bus "$work/plugin"
export DBUS_SYSTEM_BUS_ADDRESS="$bus_address"
start_avahi "$work/plugin" quorvel-plugin-host veth0
export QUORVEL_AVAHI_PID="$avahi_pid"

export QUORVEL_AVAHI_START="$work/start-plugin-host-avahi"
write_launcher "$QUORVEL_AVAHI_START" "$work/started-pids" \
  avahi-daemon -f "$work/plugin/avahi.conf" --no-drop-root --no-chroot --no-rlimits

run_next_to_services "$@" || exit $?
