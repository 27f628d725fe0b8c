#!/usr/bin/env bash
# Installs what is needed, builds Kelvast and starts it: on FOLDER when given,
# else the window alone.  Usage: scripts/run.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVAST_BUILD_TESTS=OFF -DKELVAST_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
exec ./build/app/kelvast "$@"
