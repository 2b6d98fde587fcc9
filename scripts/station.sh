#!/usr/bin/env bash
# Installs what is needed, builds, and starts the station from its staged folder.
# Arguments are passed to vnt (see `vnt --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build/stage
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting the station on a virtual X display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./vnt "$@"
fi
exec ./vnt "$@"
