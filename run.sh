#!/usr/bin/env bash
# Installs what is missing, builds and starts Verbisle.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
./scripts/build.sh

if [ "$(uname -s)" != "Darwin" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] \
   && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run it under a virtual one with 'xvfb-run ./run.sh'." >&2
  exit 1
fi
exec ./build/bin/verbisle
