#!/usr/bin/env bash
# Installs, builds and runs every test (CTest), starting the services they need.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/cups.sh
if [ -f tests/peers/package.json ]; then
  (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
fi
bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" -LE bench
