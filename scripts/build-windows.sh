#!/usr/bin/env bash
# Cross-builds Kelvast for 64-bit Windows on Debian 12: the engine, the
# report, both programs and the Windows test suites, then packs
# OUT/kelvast-VERSION-windows-x86_64.zip with the two programs, the Qt
# libraries and plugins they load and the MinGW runtime, runnable from any
# folder, and an installer of the same, OUT/kelvast-VERSION-windows-x86_64-setup.exe.
# Usage: scripts/build-windows.sh OUT
# Qt 6.4.2 for MinGW is unpacked from qt6-6.4.2-mingw64.tar.xz, found in
# KELVAST_QT_TARBALL or in shared/windows beside the repository, checked
# against its .sha256; without it, it is built from Debian's qt6-base source
# by scripts/windows/build-qt-windows.sh (about 20 minutes on 4 cores).
# OUT/work keeps Qt, GoogleTest and the build between runs; JOBS sets the
# parallel jobs (default: the processors).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:?usage: scripts/build-windows.sh OUT}")
work=$out/work
jobs=${JOBS:-$(nproc)}
mkdir -p "$work"
bash "$repo/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
  wine64 zip xz-utils nsis

qt=$work/qt6-6.4.2-mingw64
if [ ! -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
  tarball=${KELVAST_QT_TARBALL:-}
  for shared in "$repo/../shared/windows" "$repo/../../shared/windows"; do
    if [ -z "$tarball" ] && [ -f "$shared/qt6-6.4.2-mingw64.tar.xz" ]; then
      tarball=$shared/qt6-6.4.2-mingw64.tar.xz
    fi
  done
  if [ -n "$tarball" ]; then
    echo "Qt for Windows: unpacking $tarball"
    if [ -f "$tarball.sha256" ]; then
      (cd "$(dirname "$tarball")" && sha256sum --check --quiet "$(basename "$tarball").sha256")
    fi
    rm -rf "$qt.partial" && mkdir -p "$qt.partial"
    tar -xJf "$tarball" -C "$qt.partial"
    mv "$qt.partial/qt6-6.4.2-mingw64" "$qt" && rmdir "$qt.partial"
  else
    echo "Qt for Windows: no prebuilt one, building it from Debian's source"
    OUT=$qt WORK=$work/qt-build JOBS=$jobs bash "$repo/scripts/windows/build-qt-windows.sh"
  fi
fi

# GoogleTest for MinGW from Debian's source.
gtest=$work/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$work/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF
  cmake --build "$work/googletest-build" -j"$jobs"
  cmake --install "$work/googletest-build"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build=$work/build
cmake -S "$repo" -B "$build" -G Ninja "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQt6_DIR="$qt/lib/cmake/Qt6" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DKELVAST_BUILD_BENCH=OFF -DKELVAST_BUILD_TESTS=ON \
  -DGTest_DIR="$gtest/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64
cmake --build "$build" -j"$jobs"

# The package: the programs, then every DLL they load that is not the
# system's, found by their imports, and the plugins Qt loads beside them.
version=$(sed -n 's/^project(Kelvast VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
name=kelvast-$version-windows-x86_64
stage=$work/$name
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats" "$stage/licenses"
cp "$build/app/kelvast.exe" "$build/app/kelvast-window.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$stage/imageformats/"
x86_64-w64-mingw32-strip "$stage"/*.exe
pending=("$stage"/*.exe "$stage"/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    if [ -f "$qt/bin/$dll" ] && [ ! -f "$stage/$dll" ]; then
      cp "$qt/bin/$dll" "$stage/"
      pending+=("$stage/$dll")
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
cp -r "$qt/licenses/." "$stage/licenses/"
cp "$repo/README.md" "$stage/README.md"
rm -f "$out/$name.zip"
(cd "$work" && zip -qr -X "$out/$name.zip" "$name")
# The installer of the same files.
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DICON="$repo/app/windows/kelvast.ico" \
  -DOUTFILE="$out/kelvast-$version-windows-x86_64-setup.exe" "$repo/scripts/windows/kelvast.nsi"
echo "made $out/$name-setup.exe"
echo "made $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1)) with: $(cd "$stage" && printf '%s ' ./*.dll)"
