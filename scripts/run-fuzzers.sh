#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, as many at once as there are
# cores, each from its committed seed corpus (new inputs go to <build>/fuzz-corpus).
#   scripts/run-fuzzers.sh <build dir> <seconds per target>
# Run it under scripts/with-test-services.sh: the targets look fuzzed host names up, which
# must stay inside its network namespace. Fails when any target finds a crash, a leak, a
# broken property or an input that runs longer than 30 s; the input is kept in
# <build>/fuzz-artifacts.
set -euo pipefail

build=$1 seconds=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=(state_block_fuzzer transport_info_fuzzer resolve_reply_fuzzer service_list_fuzzer)

if [ "${QUORVEL_TEST_SERVICES:-}" != 1 ]; then
  echo "run-fuzzers.sh: run me under scripts/with-test-services.sh" >&2
  exit 2
fi

rm -rf "$build/fuzz-artifacts" "$build/fuzz-logs"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"

run_one() {
  local target=$1
  local dictionary=()
  [ -f "$root/fuzz/$target.dict" ] && dictionary=(-dict="$root/fuzz/$target.dict")
  mkdir -p "$build/fuzz-corpus/$target"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
       -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$build/fuzz-artifacts/$target-" \
       "$build/fuzz-corpus/$target" "$root/fuzz/corpus/$target" > "$build/fuzz-logs/$target.log" 2>&1; then
    echo "$target: $(grep -a 'stat::number_of_executed_units' "$build/fuzz-logs/$target.log" | awk '{print $2}') inputs, no crash"
    touch "$build/fuzz-logs/$target.passed"
  else
    echo "$target: FAILED" >&2
    grep -a -A40 -E "ERROR:|property broken" "$build/fuzz-logs/$target.log" | head -60 >&2
    return 1
  fi
}
export -f run_one
export build seconds root

printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} || true

passed=$(find "$build/fuzz-logs" -name '*.passed' | wc -l)
echo "fuzz: $passed passed, $(( ${#targets[@]} - passed )) failed"
[ "$passed" -eq ${#targets[@]} ]
