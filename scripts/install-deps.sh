#!/usr/bin/env bash
# Installs what building, running and testing Kelvast needs on Debian 12,
# and the further Debian packages named as arguments.
# Usage: scripts/install-deps.sh [PACKAGE...]
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libicu-dev
  googletest libgtest-dev libgmock-dev
  fonts-dejavu-core
  xvfb xauth
  strace
  locales
  shellcheck
  ncdu gdu
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
