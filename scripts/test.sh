#!/usr/bin/env bash
# Installs, builds and runs every test (CTest), starting the services they need:
# first the normal build with warnings as errors, then the build without widgets
# (no program of it may link Qt Widgets), then the whole suite again built with
# AddressSanitizer, UBSan and libstdc++'s assertions, where any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Before the build: an include against the map in ARCHITECTURE.md fails the run.
python3 scripts/check_layering.py
bash scripts/cups.sh
if [ -f tests/peers/package.json ]; then
  (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
fi
suite() {
  (cd "$1" && ctest --output-on-failure -j"$(nproc)" -LE bench)
}

bash scripts/build.sh build -DLUMIVAR_WERROR=ON
suite build

bash scripts/build.sh build-nowidgets -DLUMIVAR_WITH_WIDGETS=OFF -DLUMIVAR_WERROR=ON
linked=$(for f in build-nowidgets/program/* build-nowidgets/tests/*; do
  [ -f "$f" ] && [ -x "$f" ] && readelf -d "$f" 2>/dev/null | grep -q 'NEEDED.*libQt6Widgets' && echo "$f"
done || true)
if [ -n "$linked" ]; then
  echo "the widgets-off build links Qt Widgets into:" >&2
  echo "$linked" >&2
  exit 1
fi
suite build-nowidgets

bash scripts/build.sh build-sanitize -DLUMIVAR_SANITIZE=ON -DLUMIVAR_WERROR=ON
# A report ends the program with a failure, which fails its test.
ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=0:strict_string_checks=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  suite build-sanitize
