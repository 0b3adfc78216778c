#!/usr/bin/env bash
# Runs a command on a machine that reaches its network through two interfaces, as one
# with both wired and wireless networking does: the services of with-test-services.sh
# (no X server) in a network namespace with two veth interfaces, d0 and d1, whose
# avahi-daemon serves both and so reports every service of this machine once on each.
#
#   scripts/with-two-interfaces.sh COMMAND [ARGS...]
#
# The command sees what with-test-services.sh exports, and QUORVEL_INTERFACES="d0 d1";
# it may take either interface down and up again (`ip link set d1 down`), which the
# daemon reports as every service gone from, and back on, that interface.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: with-two-interfaces.sh COMMAND [ARGS...]" >&2; exit 2; }
exec "$(cd "$(dirname "$0")" && pwd)/with-test-services.sh" --two-interfaces "$@"
