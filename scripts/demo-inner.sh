#!/usr/bin/env bash
# Second half of demo.sh: runs next to the test services (scripts/with-test-services.sh).
set -euo pipefail

seconds="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
peer_program="$root/build/peer/quorvel_standin_peer"
standalone="$root/build/Quorvel_artefacts/Release/Standalone/Quorvel"
screenshot="$root/build/demo-screenshot.png"

identifier="demo-studio"
name="Demo Studio"
project="/Users/demo/Projects/Evening Session.vtp"

work="$(mktemp -d /tmp/quorvel-demo.XXXXXX)"
pids=()
cleanup() {
  local i
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i=${#pids[@]}-1; i>=0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_line() { # file text seconds
  local deadline=$((SECONDS + $3))
  until grep -qF "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "demo: no \"$2\" within $3 s" >&2; cat "$1" >&2; return 1; }
    sleep 0.2
  done
}

echo "== starting the stand-in peer, announced as $identifier::$name"
"$peer_program" --address 127.0.0.1 --id "$identifier" --name "$name" --project "$project" --interval 3 \
  > "$work/peer.log" 2>&1 &
pids+=("$!")
wait_for_line "$work/peer.log" "announced" 15
tail -n +1 -f "$work/peer.log" | sed -u 's/^/   peer | /' &
pids+=("$!")

# The Standalone keeps the plug-in's state in ~/.config/Quorvel.settings; a fresh home
# with a state that names the peer stands for a reopened host document.
home="$work/home"
mkdir -p "$home/.config"
/usr/bin/python3 - "$home/.config/Quorvel.settings" "$identifier" "$name" "$project" <<'PY'
import struct, sys
from xml.sax.saxutils import quoteattr
path, uuid, name, project = sys.argv[1:5]
def attr(v):
    return "".join(c if 32 <= ord(c) < 127 and c not in '"&<>^`' else "&#%d;" % ord(c) for c in v)
xml = ('<?xml version="1.0" encoding="UTF-8"?> <QuorvelSettings version="1" connectedServiceName="%s" '
       'connectedServiceUUID="%s" connectedProjectPath="%s" openConnectedProjectAutomatically="1"/>'
       % (attr(name), attr(uuid), attr(project))).encode()
block = struct.pack("<II", 0x21324356, len(xml)) + xml + b"\0"
# The framework's own base64 flavour: the length, ".", then 6-bit groups, least
# significant bits first, from its own alphabet.
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
value = int.from_bytes(block, "little")
encoded = "".join(table[(value >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6))
with open(path, "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            '  <VALUE name="filterState" val=%s/>\n'
            '  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>\n' % quoteattr("%d.%s" % (len(block), encoded)))
PY

echo "== starting the Standalone plug-in with a saved state naming $identifier"
HOME="$home" "$standalone" > "$work/standalone.log" 2>&1 &
pids+=("$!")

wait_for_line "$work/peer.log" "open-project request" 30
echo "== the peer was asked to open the connected project"

if [ -n "${QUORVEL_XVFB:-}" ]; then
  sleep 4 # the peer's next publication shows as the current project
  import -window root "$screenshot"
  echo "== screenshot: $screenshot"
fi

if [ "$seconds" -gt 0 ]; then
  sleep "$seconds"
else
  echo "== running; Ctrl-C stops everything"
  while kill -0 "${pids[-1]}" 2>/dev/null; do sleep 1; done
fi
