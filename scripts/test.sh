#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build
# and once under AddressSanitizer + UndefinedBehaviorSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0
passed=0
failed=0

# Runs ctest on one build folder and adds its counts to the totals.
run_ctest() {
  local log
  log=$(mktemp)
  local rc=0
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log" || rc=1
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    passed=$((passed + t - f))
    failed=$((failed + f))
  else
    rc=1
  fi
  rm -f "$log"
  return $rc
}

echo "== build and test =="
scripts/build.sh build
run_ctest build || status=1

echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer =="
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVANA_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The whole-program tests (label e2e) run in the normal build only: the
# sanitizers are for our unit tests, not for the web engine's own processes.
run_ctest build-asan -LE e2e || status=1
unset ASAN_OPTIONS UBSAN_OPTIONS

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets (bounded runs) =="
  CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANA_FUZZ=ON -DKORVANA_TESTS=OFF --target fuzz_targets
  scripts/fuzz.sh build-fuzz "${FUZZ_SECONDS:-60}" || status=1
fi

if [ $status -ne 0 ]; then
  echo "Some tests failed."
  [ $failed -gt 0 ] || failed=1
fi
echo "total: $passed passed, $failed failed"
exit $status
