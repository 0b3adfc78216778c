#!/usr/bin/env bash
# Second half of with-test-services.sh: runs inside the network namespace.
set -euo pipefail

display=1
case "${1:-}" in
  --no-display) display=0; shift ;;
  # Keep the caller's X display when there is one (the demo shows its window there).
  --host-display) [ -n "${DISPLAY:-}" ] && display=0; shift ;;
esac

work="$(mktemp -d /tmp/quorvel-services.XXXXXX)"
pids=()

cleanup() {
  local i
  for ((i=${#pids[@]}-1; i>=0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for ((i=${#pids[@]}-1; i>=0; i--)); do
    for _ in $(seq 50); do
      kill -0 "${pids[i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "${pids[i]}" 2>/dev/null || true
  done
  umount /run/avahi-daemon 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # file pattern seconds
  local deadline=$((SECONDS + $3))
  until grep -q "$2" "$1" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      echo "test services: timed out waiting for '$2' in $1" >&2
      cat "$1" >&2 || true
      return 1
    fi
    sleep 0.1
  done
}

# Private runtime directory for avahi (pid file and the socket nss-mdns talks to).
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon

cat > "$work/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF
dbus_pid="$(dbus-daemon --config-file="$work/dbus.conf" --fork --print-pid)"
pids+=("$dbus_pid")
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"

cat > "$work/avahi.conf" <<CONF
[server]
host-name=quorvel-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no
[reflector]
enable-reflector=no
CONF
avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits \
  > "$work/avahi.log" 2>&1 &
pids+=("$!")
wait_for "$work/avahi.log" "Server startup complete" 15
export QUORVEL_AVAHI_PID="${pids[-1]}"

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

export AVAHI_COMPAT_NOWARN=1
export QUORVEL_TEST_SERVICES=1
set +e
"$@"
rc=$?
set -e
exit $rc
