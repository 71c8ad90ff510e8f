#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Korvana. The network
# engine is registered first (Korvana creates it by its programmatic id).
# Without a display Korvana runs on a virtual one of its own (Xvfb), which
# ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh build

out=build/out
program=$out/Korvana
if [ ! -x "$program" ]; then
  echo "Everything that exists so far is built, but the Korvana client itself is not built yet."
  exit 0
fi
"$out/regsvr" "$out/libkorvana-engine.so" >/dev/null

# The web engine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

# No display: start a virtual one on a free number (Xvfb picks it), in a
# session of its own so that Ctrl+C reaches Korvana, not the display.
number_file=$(mktemp)
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start." >&2; exit 1; }
  sleep 0.1
done
if [ ! -s "$number_file" ]; then
  echo "Xvfb did not report a display." >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$number_file")"
echo "No display here: Korvana runs on the virtual display $DISPLAY (end it with Ctrl+C)."
# Korvana saves everything when asked to end; the display goes after it.
"$program" "$@" &
korvana=$!
trap 'kill -TERM "$korvana" 2>/dev/null || true' INT TERM
status=0
while :; do
  wait "$korvana" && status=0 || status=$?
  kill -0 "$korvana" 2>/dev/null || break
done
exit $status
