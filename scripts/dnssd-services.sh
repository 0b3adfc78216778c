# Private DNS-SD services for the scripts that run tests and demos: a D-Bus system bus of
# their own and an avahi-daemon on it. Sourced, not run. Every process started here is
# appended to the caller's `pids` array, so that its trap can stop it by PID.

# wait_for FILE PATTERN SECONDS: until FILE holds PATTERN; fails when the time is up.
wait_for() {
  local deadline=$((SECONDS + $3))
  until grep -q "$2" "$1" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      echo "$(basename "$0"): timed out waiting for '$2' in $1" >&2
      cat "$1" >&2 || true
      return 1
    fi
    sleep 0.1
  done
}

# start_system_bus DIR: a system bus that listens at DIR/system_bus_socket and lets
# everyone do everything; sets bus_address to its address. The socket is a path, so
# processes in any network namespace reach it.
start_system_bus() {
  local dir="$1"
  cat > "$dir/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus_socket</listen>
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
  local bus_pid
  bus_pid="$(dbus-daemon --config-file="$dir/dbus.conf" --fork --print-pid)"
  pids+=("$bus_pid")
  bus_address="unix:path=$dir/system_bus_socket"
}

# write_avahi_config FILE HOST_NAME INTERFACES: IPv4 only, on the given interfaces, no
# wide-area DNS (the stock set-up would send unicast DNS off the machine) and nothing
# published about the host itself.
write_avahi_config() {
  cat > "$1" <<CONF
[server]
host-name=$2
use-ipv4=yes
use-ipv6=no
allow-interfaces=$3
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
}

# start_avahi DIR HOST_NAME INTERFACES [LAUNCHER...]: writes DIR/avahi.conf, starts the
# daemon (through LAUNCHER when given, which must exec it) with its log in DIR/avahi.log
# and waits until it has started. The daemon's runtime directory, /run/avahi-daemon, must
# already be private to it. Sets avahi_pid.
start_avahi() {
  local dir="$1" host_name="$2" interfaces="$3"
  shift 3
  write_avahi_config "$dir/avahi.conf" "$host_name" "$interfaces"
  "$@" avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits > "$dir/avahi.log" 2>&1 &
  avahi_pid="$!"
  pids+=("$avahi_pid")
  wait_for "$dir/avahi.log" "Server startup complete" 15
}

# run_next_to_services COMMAND...: runs the command with the variables the tests look
# for, and returns its exit status.
run_next_to_services() {
  export AVAHI_COMPAT_NOWARN=1
  export QUORVEL_TEST_SERVICES=1
  local rc=0
  "$@" || rc=$?
  return $rc
}

# stop_started: every process in `pids`, last started first; SIGTERM, then SIGKILL for
# whatever has not ended within 5 s.
stop_started() {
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
}

# write_launcher FILE RECORD COMMAND...: a script FILE that execs COMMAND followed by its
# own arguments, after it has noted its PID and start time in RECORD for stop_recorded.
write_launcher() {
  local file="$1" record="$2"
  shift 2
  {
    echo '#!/bin/sh'
    echo "echo \"\$\$ \$(sed 's/.*) //' /proc/\$\$/stat | cut -d' ' -f20)\" >> '$record'"
    printf 'exec'
    printf ' %q' "$@"
    echo ' "$@"'
  } > "$file"
  chmod +x "$file"
}

# stop_recorded RECORD: SIGKILL for every process that a launcher noted and that still
# runs; the start time keeps a PID that has been used again from being hit.
stop_recorded() {
  local pid start
  [ -f "$1" ] || return 0
  while read -r pid start; do
    [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f20)" = "$start" ] || continue
    kill -9 "$pid" 2>/dev/null || true
  done < "$1"
}
