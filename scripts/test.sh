#!/usr/bin/env bash
# Installs, builds and runs every test (CTest), starting the services they need.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Before the build: an include against the map in ARCHITECTURE.md fails the run.
python3 scripts/check_layering.py
bash scripts/cups.sh
if [ -f tests/peers/package.json ]; then
  (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
fi
bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" -LE bench
