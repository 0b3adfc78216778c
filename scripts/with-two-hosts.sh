#!/usr/bin/env bash
# Runs a command on one of two private hosts: two network namespaces joined by a veth
# pair, each with its own D-Bus system bus and avahi-daemon on its end of the pair, so
# that DNS-SD and the link cross a network as between two machines.
#
#   scripts/with-two-hosts.sh COMMAND [ARGS...]
#
# The command runs on the plug-in's host (10.213.0.2, "quorvel-plugin-host"), in the
# mount namespace of that host's avahi-daemon, so that .local names resolve there. The
# peer's host (10.213.0.1, "quorvel-peer-host") runs only its daemons; the command starts
# programs there with "$QUORVEL_PEER_HOST_RUN" PROGRAM [ARGS...], which execs PROGRAM (its
# PID is the program's own). Also exported: DBUS_SYSTEM_BUS_ADDRESS, AVAHI_COMPAT_NOWARN=1,
# QUORVEL_TEST_SERVICES=1, QUORVEL_PEER_HOST_ADDRESS, QUORVEL_PEER_HOST_NAME,
# QUORVEL_PLUGIN_HOST_ADDRESS, and for tests that stop and start the plug-in host's
# daemon QUORVEL_AVAHI_PID and QUORVEL_AVAHI_START (a command that execs the daemon
# again with the same configuration). Names are unique per run, so that several runs may
# go at once; every process started here or through the two commands is stopped by its
# PID on exit, and the namespaces are deleted.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "with-two-hosts.sh: needs root (network namespaces, mounts)" >&2
  exit 2
fi
[ $# -ge 1 ] || { echo "usage: with-two-hosts.sh COMMAND [ARGS...]" >&2; exit 2; }

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=dnssd-services.sh
. "$here/dnssd-services.sh"

peer_ns="quorvel-peer-$$"
plugin_ns="quorvel-plugin-$$"
work="$(mktemp -d /tmp/quorvel-two-hosts.XXXXXX)"
mkdir "$work/peer" "$work/plugin"
pids=()

cleanup() {
  stop_recorded "$work/started-pids"
  stop_started
  ip netns del "$peer_ns" 2>/dev/null || true
  ip netns del "$plugin_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export QUORVEL_PEER_HOST_ADDRESS=10.213.0.1
export QUORVEL_PLUGIN_HOST_ADDRESS=10.213.0.2
export QUORVEL_PEER_HOST_NAME=quorvel-peer-host.local

ip netns add "$peer_ns"
ip netns add "$plugin_ns"
ip -n "$peer_ns" link set lo up
ip -n "$plugin_ns" link set lo up
# Made straight inside the namespaces, so that the names cannot meet another run's.
ip link add name veth0 netns "$peer_ns" type veth peer name veth0 netns "$plugin_ns"
ip -n "$peer_ns" addr add "$QUORVEL_PEER_HOST_ADDRESS/24" dev veth0
ip -n "$plugin_ns" addr add "$QUORVEL_PLUGIN_HOST_ADDRESS/24" dev veth0
ip -n "$peer_ns" link set veth0 up
ip -n "$plugin_ns" link set veth0 up

# The peer's host: its bus, and its daemon with a runtime directory of its own (the
# mount goes with the mount namespace that `ip netns exec` makes for it).
start_system_bus "$work/peer"
peer_bus="$bus_address"
start_avahi "$work/peer" "${QUORVEL_PEER_HOST_NAME%.local}" veth0 \
  ip netns exec "$peer_ns" env DBUS_SYSTEM_BUS_ADDRESS="$peer_bus" \
  sh -c 'mount -t tmpfs tmpfs /run/avahi-daemon && exec "$@"' sh

export QUORVEL_PEER_HOST_RUN="$work/on-peer-host"
write_launcher "$QUORVEL_PEER_HOST_RUN" "$work/started-pids" \
  ip netns exec "$peer_ns" env DBUS_SYSTEM_BUS_ADDRESS="$peer_bus" AVAHI_COMPAT_NOWARN=1

set +e
ip netns exec "$plugin_ns" "$here/two-hosts-inner.sh" "$work" "$@"
rc=$?
set -e
exit $rc
