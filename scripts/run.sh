#!/usr/bin/env bash
# Installs, builds, lays out the program folder and starts the print server on
# its defaults (port 104 unless ctrl/dpconfig.ini says otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/cups.sh || true
bash scripts/build.sh
cd build/program
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
# The start-up checks want dd/MM/yyyy and HH:mm:ss: Portuguese (Brazil) unless the
# caller chose a locale.
export LC_ALL="${LC_ALL:-pt_BR.UTF-8}"
exec ./Lumivar "$@"
