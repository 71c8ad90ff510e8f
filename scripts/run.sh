#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Korvana.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh build

program=build/out/Korvana
if [ ! -x "$program" ]; then
  echo "Everything that exists so far is built, but the Korvana client itself is not built yet."
  exit 0
fi
exec "$program" "$@"
