#!/usr/bin/env bash
# Runs a command next to the services the tests use, without touching the machine's
# own network: a network namespace of its own (loopback only), a private D-Bus system
# bus, an avahi-daemon on that bus, and an X server with a window manager.
#
#   scripts/with-test-services.sh [--no-display | --host-display | --two-interfaces] COMMAND [ARGS...]
#
# --no-display starts no X server; --host-display uses the caller's DISPLAY when set.
# --two-interfaces (what with-two-interfaces.sh runs) gives the namespace two veth
# pairs, d0-p0 (10.214.0.1/24) and d1-p1 (10.214.1.1/24), and the daemon serves d0 and
# d1 in place of loopback; no X server.
# Inside, the command sees DBUS_SYSTEM_BUS_ADDRESS, DISPLAY, AVAHI_COMPAT_NOWARN=1,
# QUORVEL_TEST_SERVICES=1 (tests that need the daemon fail loudly when it is set and
# the daemon is missing), QUORVEL_AVAHI_PID, QUORVEL_AVAHI_START (a command that execs
# the daemon again, for tests that stop it) and QUORVEL_AVAHI_SERVICES (the folder of
# the daemon's static service files, read again on SIGHUP); with --two-interfaces also
# QUORVEL_INTERFACES="d0 d1". Every process started here is stopped by its PID on exit.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "with-test-services.sh: needs root (network namespaces, mounts)" >&2
  exit 2
fi

here="$(cd "$(dirname "$0")" && pwd)"
ns="quorvel-test-$$"

cleanup() {
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT

ip netns add "$ns"
ip -n "$ns" link set lo up

if [ "${1:-}" = --two-interfaces ]; then
  shift
  # Made straight inside the namespace, so that the names cannot meet another run's.
  for i in 0 1; do
    ip -n "$ns" link add "d$i" type veth peer name "p$i"
    ip -n "$ns" addr add "10.214.$i.1/24" dev "d$i"
    ip -n "$ns" link set "p$i" up
    ip -n "$ns" link set "d$i" up
  done
  export QUORVEL_INTERFACES="d0 d1"
  set -- --no-display --interfaces d0,d1 "$@"
fi

# `ip netns exec` gives the inner script a mount namespace of its own, so the
# daemon's runtime directory can be private to this run.
set +e
ip netns exec "$ns" "$here/test-services-inner.sh" "$@"
rc=$?
set -e
exit $rc
