#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build
# and once under AddressSanitizer + UndefinedBehaviorSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0

echo "== build and test =="
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs" || status=1

echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer =="
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVANA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets (bounded runs) =="
  CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANA_FUZZ=ON -DKORVANA_TESTS=OFF --target fuzz_targets
  scripts/fuzz.sh build-fuzz "${FUZZ_SECONDS:-60}" || status=1
fi

if [ $status -ne 0 ]; then
  echo "Some tests failed."
fi
exit $status
