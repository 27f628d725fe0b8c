#!/usr/bin/env bash
# Runs the window under Xvfb on FOLDER and saves a screenshot of the screen.
# Usage: scripts/screenshot.sh BUILD_DIR FOLDER OUTPUT.png [SECONDS]
set -euo pipefail
build=${1:?build dir} folder=${2:?folder} output=${3:?output png} wait=${4:-4}
for tool in xvfb-run:xvfb import:imagemagick xdotool:xdotool; do
  command -v "${tool%%:*}" >/dev/null || sudo_apt="${sudo_apt:-} ${tool#*:}"
done
if [ -n "${sudo_apt:-}" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $sudo_apt xauth >/dev/null
fi
output=$(realpath -m "$output")
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" & pid=$!
  sleep "$3"
  window=$(xdotool search --sync --onlyvisible --name Kelvast | head -n 1)
  import -window "$window" "$4"
  kill $pid
' _ "$build/app/kelvast" "$folder" "$wait" "$output"
echo "saved $output"
