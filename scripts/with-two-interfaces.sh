#!/usr/bin/env bash
# Runs a command on a machine that reaches its network through two interfaces, as one
# with both wired and wireless networking does: a network namespace of its own with two
# veth pairs, d0-p0 (10.214.0.1/24) and d1-p1 (10.214.1.1/24), and the services of
# with-test-services.sh (no X server), whose avahi-daemon serves d0 and d1 and so reports
# every service of this machine once on each.
#
#   scripts/with-two-interfaces.sh COMMAND [ARGS...]
#
# The command sees what with-test-services.sh exports, and QUORVEL_INTERFACES="d0 d1";
# it may take either interface down and up again (`ip link set d1 down`), which the
# daemon reports as every service gone from, and back on, that interface. Every process
# started is stopped by its PID on exit, and the namespace is deleted.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "with-two-interfaces.sh: needs root (network namespaces, mounts)" >&2
  exit 2
fi
[ $# -ge 1 ] || { echo "usage: with-two-interfaces.sh COMMAND [ARGS...]" >&2; exit 2; }

here="$(cd "$(dirname "$0")" && pwd)"
ns="quorvel-interfaces-$$"

cleanup() {
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT

ip netns add "$ns"
ip -n "$ns" link set lo up
# Made straight inside the namespace, so that the names cannot meet another run's.
for i in 0 1; do
  ip -n "$ns" link add "d$i" type veth peer name "p$i"
  ip -n "$ns" addr add "10.214.$i.1/24" dev "d$i"
  ip -n "$ns" link set "p$i" up
  ip -n "$ns" link set "d$i" up
done
export QUORVEL_INTERFACES="d0 d1"

set +e
ip netns exec "$ns" "$here/test-services-inner.sh" --no-display --interfaces d0,d1 "$@"
rc=$?
set -e
exit $rc
