#!/usr/bin/env bash
# Builds the Kelvast Debian package.
#
#   bash scripts/build-deb.sh [BUILD_DIR]
#
# Configures a Release build without tests and benchmarks in BUILD_DIR
# (default: build-deb beside the sources), builds it and runs cpack there.
# The package is left as BUILD_DIR/kelvast_<version>_<arch>.deb; install it
# with   sudo apt-get install ./BUILD_DIR/kelvast_*.deb
#
# Needs: cmake, g++, pkg-config, qt6-base-dev, libicu-dev, dpkg-dev.

set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SRC/build-deb}
JOBS=${JOBS:-2}

missing=()
for tool in cmake cpack c++ dpkg-shlibdeps; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "build-deb: missing ${missing[*]}; install: apt-get install cmake g++ pkg-config qt6-base-dev libicu-dev dpkg-dev" >&2
    exit 1
fi

cmake -S "$SRC" -B "$BUILD_DIR" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DKELVAST_BUILD_TESTS=OFF \
    -DKELVAST_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"
(cd "$BUILD_DIR" && cpack -G DEB)
ls -1 "$BUILD_DIR"/kelvast_*.deb
