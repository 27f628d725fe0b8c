#!/usr/bin/env bash
# Runs the window under Xvfb on FOLDER and saves a screenshot of the screen.
# Usage: scripts/screenshot.sh BUILD_DIR FOLDER OUTPUT.png [SECONDS]
set -euo pipefail
build=${1:?build dir} folder=${2:?folder} output=${3:?output png} wait=${4:-4}
bash "$(dirname "$0")/install-deps.sh" imagemagick xdotool
output=$(realpath -m "$output")
# shellcheck disable=SC2016 # expanded by the inner shell
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" & pid=$!
  sleep "$3"
  window=$(xdotool search --sync --onlyvisible --name Kelvast | head -n 1)
  import -window "$window" "$4"
  kill $pid
' _ "$build/app/kelvast" "$folder" "$wait" "$output"
echo "saved $output"
