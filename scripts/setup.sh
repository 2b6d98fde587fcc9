#!/usr/bin/env bash
# Installs the Debian 12 packages VNT needs to build, run and test. Idempotent: packages that
# are already installed are not fetched again. Uses sudo only when not root.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-serialport-dev qt6-connectivity-dev qt6-charts-dev qt6-svg-dev
  qt6-5compat-dev qt6-translations-l10n qt6-webengine-dev qt6-httpserver-dev qt6-websockets-dev
  libgtest-dev libgmock-dev libbenchmark-dev libzip-dev libpugixml-dev libxlsxwriter-dev
  xvfb xauth fonts-dejavu-core
  libreoffice-calc-nogui
  clang libclang-rt-14-dev ccache
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "This user is not root and the system has no sudo. Install them as root, then run this again:" >&2
      echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
