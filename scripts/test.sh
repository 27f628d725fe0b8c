#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: a normal
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build; the engine
# and command-line suites a third time under ThreadSanitizer; then checks what
# the normal build installs and packages; then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
shellcheck scripts/*.sh bench/*.sh .ci/run
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# build_and_test DIR [CTEST_EXCLUDE] CMAKE_OPTION...
build_and_test() {
  local dir=$1 exclude=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DKELVAST_BUILD_BENCH=OFF "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900 ${exclude:+-E "$exclude"}
}

build_and_test build-test "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-sanitize "" -DCMAKE_BUILD_TYPE=Debug -DKELVAST_SANITIZE=ON
# The window's suites are left out: Qt's widgets are not built for it.
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1" \
  build_and_test build-tsan "mainform|hostile_window" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAST_SANITIZE=thread
bash scripts/check-install.sh build-test
# The Windows build, cross-compiled and run under Wine, compared with this one.
bash scripts/build-windows.sh build-windows
bash scripts/test-windows.sh build-windows build-test
echo "All tests passed."
