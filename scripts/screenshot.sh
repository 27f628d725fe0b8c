#!/usr/bin/env bash
# Runs the window under Xvfb on FOLDER and saves a screenshot of the screen.
# Usage: scripts/screenshot.sh BUILD_DIR FOLDER OUTPUT.png [SECONDS [KEYS]]
# KEYS, xdotool key names ("alt+v r" for View > Rings), are typed into the
# window after SECONDS, and the screenshot taken two seconds later.
set -euo pipefail
build=${1:?build dir} folder=${2:?folder} output=${3:?output png} wait=${4:-4} keys=${5:-}
bash "$(dirname "$0")/install-deps.sh" imagemagick xdotool
output=$(realpath -m "$output")
# shellcheck disable=SC2016 # expanded by the inner shell
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" & pid=$!
  sleep "$3"
  window=$(xdotool search --sync --onlyvisible --name Kelvast | head -n 1)
  if [ -n "$5" ]; then
    # shellcheck disable=SC2086 # one key name a word
    xdotool windowfocus --sync "$window" key --delay 300 $5
    sleep 2
  fi
  import -window "$window" "$4"
  kill $pid
' _ "$build/app/kelvast" "$folder" "$wait" "$output" "$keys"
echo "saved $output"
