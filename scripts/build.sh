#!/usr/bin/env bash
# Configures and builds everything into a build folder (default build/; the
# program folder is <folder>/program). Usage: build.sh [FOLDER [CMAKE OPTIONS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
mkdir -p "$dir/program/ctrl" "$dir/program/logs"
