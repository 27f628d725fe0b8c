#!/usr/bin/env bash
# Runs the Windows build under Wine: its test suites, then kelvast.exe from
# the package on a fixture tree on Wine's drive C: (hidden and system
# entries, names outside any code page, a path past MAX_PATH, a hard link),
# its JSON compared with the Linux build's of the same tree in each counting
# mode, modification times included. Says how long each part took.
# Usage: scripts/test-windows.sh WINDOWS_OUT LINUX_BUILD
#   WINDOWS_OUT: the folder scripts/build-windows.sh made;
#   LINUX_BUILD: a Linux build folder (its app/kelvast).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath "${1:?usage: scripts/test-windows.sh WINDOWS_OUT LINUX_BUILD}")
linux=$(realpath "${2:?usage: scripts/test-windows.sh WINDOWS_OUT LINUX_BUILD}")/app/kelvast
work=$out/work
version=$(sed -n 's/^project(Kelvast VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
package=$work/kelvast-$version-windows-x86_64
jobs=${JOBS:-$(nproc)}
bash "$repo/scripts/install-deps.sh" wine64 python3

# A Wine prefix of its own; QT_ variables reach Windows programs only as WINEQT_.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export WINEPATH="Z:${work//\//\\}\\qt6-6.4.2-mingw64\\bin"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
wine=/usr/lib/wine/wine64
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
timings=()
timed() {
  local label=$1 start=$SECONDS
  shift
  "$@"
  timings+=("$label: $((SECONDS - start)) s")
}
fail() { echo "test-windows: $*" >&2; exit 1; }
# A step that fails without a word of its own says which command it was.
set -E
trap 'echo "test-windows: line $LINENO: $BASH_COMMAND failed" >&2' ERR

# One server for the whole run: tests starting while an idle one exits lose
# their connection ("wine client error ... Connection reset by peer").
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
/usr/lib/wine/wineserver64 -p
timed "Wine prefix" "$wine" wineboot --init
timed "test suites under Wine" ctest --test-dir "$work/build" --output-on-failure -j"$jobs" --timeout 600

fixture_tree() {
  local top=$1 deep
  rm -rf "$top"
  mkdir -p "$top/sub/deeper" "$top/empty folder" "$top/hidden-folder" "$top/ünï 日本語 Ελληνικά"
  printf abc >"$top/sub/three"
  : >"$top/sub/empty"
  head -c 70000 /dev/zero >"$top/sub/deeper/seventy thousand"
  ln "$top/sub/three" "$top/sub/second name"
  printf 12 >"$top/ünï 日本語 Ελληνικά/😀 emoji"
  printf hidden >"$top/hidden.txt"
  printf inside >"$top/hidden-folder/inside"
  printf system >"$top/sub/system.sys"
  printf log >"$top/sub/notes.log"
  deep=$top
  for i in 1 2 3 4 5 6 7 8; do deep=$deep/folder-$i-with-a-long-name-to-pass-max-path-soon; done
  mkdir -p "$deep"
  printf deepest >"$deep/deepest.txt"
  [ "${#deep}" -gt 300 ] || fail "the deep fixture is not past MAX_PATH"
}

set_times() {
  local top=$1 entry at=1600000000
  while IFS= read -r -d '' entry; do
    touch -h -d "@$at.75" "$entry"
    at=$((at + 86399))
  done < <(find "$top" -depth -print0)
  touch -d @-86400.25 "$top/sub/notes.log"
}

compare_runs() {
  local top=$1 windows_top=$2 options args
  for options in "" "--disk-usage" "--links-once" "--exclude *.log" "--exclude sub/deeper" "-x"; do
    read -r -a args <<<"$options"
    "$wine" "$package/kelvast.exe" --json "${args[@]}" "$windows_top" >"$work/windows.json"
    "$linux" --json "${args[@]}" "$top" >"$work/linux.json"
    local blocks=()
    [ "$options" = --disk-usage ] && blocks=(--no-folder-blocks)
    python3 "$repo/scripts/windows/compare_json.py" "${blocks[@]}" "$work/windows.json" "$work/linux.json" \
      "$windows_top" ||
      fail "kelvast.exe --json $options differs from the Linux build's"
  done
  # Entries in the order the system lists them, folders first: here, as
  # cmd's dir lists them unsorted (in UTF-16 with /u).
  "$wine" "$package/kelvast.exe" --json "$windows_top" >"$work/windows.json"
  "$wine" cmd /u /c "dir /b /a:d $windows_top & dir /b /a:-d $windows_top" | iconv -f UTF-16LE -t UTF-8 |
    tr -d '\r' >"$work/listed.txt"
  python3 -c 'import json, sys; print("\n".join(c["name"] for c in json.load(sys.stdin)["children"]))' \
    <"$work/windows.json" >"$work/shown.txt"
  diff "$work/listed.txt" "$work/shown.txt" || fail "kelvast.exe's entries are not in the system's listing order"
  # The table too, but for its first line, the path each was given.
  "$wine" "$package/kelvast.exe" --report "$windows_top" | tail -n +2 | sort >"$work/windows.txt"
  "$linux" --report "$top" | tail -n +2 | sort >"$work/linux.txt"
  diff "$work/windows.txt" "$work/linux.txt" || fail "kelvast.exe --report differs from the Linux build's"
}

program_checks() {
  local top=$1 drive_root=K:\\
  # The attributes are set: Wine keeps them beside the files.
  "$wine" cmd /c 'attrib C:\kelvast-fixture\sub\system.sys' | grep -Eq '^A?S +H ' ||
    fail "attrib did not make system.sys hidden and system"
  # A drive root keeps its backslash: K: is the fixture tree.
  ln -sfn "$top" "$WINEPREFIX/dosdevices/k:"
  "$wine" "$package/kelvast.exe" --json "$drive_root" >"$work/windows.json"
  "$linux" --json "$top" >"$work/linux.json"
  python3 "$repo/scripts/windows/compare_json.py" "$work/windows.json" "$work/linux.json" "$drive_root" ||
    fail "kelvast.exe --json of a drive root differs from the Linux build's"
  rm "$WINEPREFIX/dosdevices/k:"
  # Usage errors as on Linux, before any window.
  local status=0
  "$wine" "$package/kelvast.exe" --no-such-option 2>"$work/usage.txt" || status=$?
  [ "$status" = 2 ] || fail "a usage error exits with $status"
  "$linux" --no-such-option 2>"$work/usage-linux.txt" || true
  diff "$work/usage.txt" "$work/usage-linux.txt" || fail "the usage error differs from the Linux build's"
  # The window program is found beside kelvast.exe, never in the working
  # folder: a lone kelvast.exe started in the package's folder finds none.
  rm -rf "$work/lone" && mkdir -p "$work/lone" && cp "$package/kelvast.exe" "$work/lone/"
  status=0
  (cd "$package" && WINEPATH="Z:${package//\//\\}" "$wine" "$work/lone/kelvast.exe" "C:\\") 2>"$work/lone.txt" ||
    status=$?
  if [ "$status" != 1 ] || ! grep -q "cannot find the window program" "$work/lone.txt"; then
    fail "a lone kelvast.exe did not refuse to start a window program from its working folder"
  fi
}

installer_checks() {
  # Installed silently, it runs from Program Files. (Its uninstaller is not
  # run: it finishes only once started in place, with _?= and a path Wine
  # would quote.)
  local installed="$WINEPREFIX/drive_c/Program Files/Kelvast"
  "$wine" "$out/kelvast-$version-windows-x86_64-setup.exe" /S
  [ -f "$installed/platforms/qwindows.dll" ] || fail "the installer did not install the plugins"
  [ "$(WINEPATH='' "$wine" "$installed/kelvast.exe" --version | tr -d '\r')" = "kelvast $version" ] ||
    fail "the installed kelvast.exe does not run"
}

fixture=$WINEPREFIX/drive_c/kelvast-fixture
timed "fixture tree" fixture_tree "$fixture"
# Wine's attrib takes one attribute a call.
timed "attrib +h +s" "$wine" cmd /c 'attrib +h C:\kelvast-fixture\hidden.txt && attrib +h C:\kelvast-fixture\sub\system.sys && attrib +s C:\kelvast-fixture\sub\system.sys && attrib +h C:\kelvast-fixture\hidden-folder && attrib +s C:\kelvast-fixture\hidden-folder'
# Times of their own, set last (attrib and the entries made change folders'
# times), a fraction past the second as the system keeps them: each side
# rounds down to whole seconds, one from 100 ns units since 1601, the other
# from st_mtime. One before 1970 rounds down too.
timed "times" set_times "$fixture"
timed "kelvast.exe against the Linux build" compare_runs "$fixture" 'C:\kelvast-fixture'
timed "kelvast.exe's start and errors" program_checks "$fixture"
timed "installer" installer_checks
rm -rf "$fixture"
printf 'test-windows: %s\n' "${timings[@]}"
echo "test-windows: all passed"
