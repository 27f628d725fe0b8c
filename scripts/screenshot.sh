#!/usr/bin/env bash
# Runs the window under Xvfb on FOLDER and saves a screenshot of the screen.
# Usage: scripts/screenshot.sh BUILD_DIR FOLDER OUTPUT.png [SECONDS [KEYS]]
# KEYS, xdotool key names ("alt+v r" for View > Rings), are typed into the
# window after SECONDS, and the screenshot taken two seconds later.
# BUILD_DIR may also be the Windows package folder scripts/build-windows.sh
# makes (OUT/work/kelvast-VERSION-windows-x86_64): its kelvast.exe runs under
# wine64 in the Wine prefix beside it (OUT/work/wineprefix, as
# scripts/test-windows.sh makes it), and FOLDER is a Windows path (C:\...).
set -euo pipefail
build=${1:?build dir} folder=${2:?folder} output=${3:?output png} wait=${4:-4} keys=${5:-}
output=$(realpath -m "$output")
program=("$build/app/kelvast")
if [ -f "$build/kelvast.exe" ]; then
  bash "$(dirname "$0")/install-deps.sh" imagemagick xdotool wine64
  export WINEPREFIX=${WINEPREFIX:-$(realpath "$build/..")/wineprefix} WINEDEBUG=-all
  export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
  program=(/usr/lib/wine/wine64 "$build/kelvast.exe")
else
  bash "$(dirname "$0")/install-deps.sh" imagemagick xdotool
fi
# shellcheck disable=SC2016 # expanded by the inner shell
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  folder=$1 wait=$2 output=$3 keys=$4
  shift 4
  wine=false
  [ "$1" != /usr/lib/wine/wine64 ] || wine=true
  "$@" "$folder" & pid=$!
  sleep "$wait"
  window=$(xdotool search --sync --onlyvisible --name Kelvast | head -n 1)
  if [ -n "$keys" ]; then
    # shellcheck disable=SC2086 # one key name a word
    xdotool windowfocus --sync "$window" key --delay 300 $keys
    sleep 2
  fi
  import -window "$window" "$output"
  kill $pid
  # Under Wine the window is a process of its own, ended with the server.
  [ "$wine" = false ] || /usr/lib/wine/wineserver64 -k
' _ "$folder" "$wait" "$output" "$keys" "${program[@]}"
echo "saved $output"
