#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, starting from the
# seed corpus kept in fuzz/corpus/<target>. Exits non-zero when one crashes.
#   scripts/fuzz.sh <build-folder> <seconds-per-target>
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
seconds=${2:-60}
status=0
for target in "$dir"/out/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds=fuzz/corpus/${name#fuzz_}
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "-- $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/" "$work" \
       >"$dir/$name.log" 2>&1; then
    echo "$name found a problem:"
    tail -n 60 "$dir/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$dir/$name.log" || true
  fi
  rm -rf "$work"
done
exit $status
