#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: a normal
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build; then checks
# what the normal build installs and packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
shellcheck scripts/*.sh bench/*.sh .ci/run
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKELVAST_BUILD_BENCH=OFF "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900
}

build_and_test build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVAST_SANITIZE=ON
bash scripts/check-install.sh build-test
echo "All tests passed."
