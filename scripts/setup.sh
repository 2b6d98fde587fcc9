#!/usr/bin/env bash
# Installs the Debian 12 packages VNT needs to build, run and test. Idempotent: packages that
# are already installed are not fetched again. Uses sudo only when not root.
set -euo pipefail

# What each package is for; CMake requires every one of them (a missing one stops the configure
# and names its package), except the web view, which is optional.
packages=(
  g++ cmake make pkg-config                             # compiler and build
  qt6-base-dev qt6-serialport-dev qt6-connectivity-dev  # Qt Core/Gui/Widgets/Network/Test, serial, Bluetooth
  qt6-charts-dev qt6-svg-dev qt6-translations-l10n      # charts, drawings, Russian texts of Qt's dialogs
  qt6-httpserver-dev qt6-websockets-dev                 # vnt-fake-services (HttpServer's CMake package needs WebSockets)
  qt6-webengine-dev                                     # the web view (optional in CMake)
  libzip-dev libpugixml-dev                             # the workbook writer
  libgtest-dev                                          # the tests
  libbenchmark-dev libxlsxwriter-dev                    # bench/ (libxlsxwriter only as a peer to compare with)
  xvfb xauth fonts-dejavu-core                          # station.sh without a display; the windows' font
  libreoffice-calc-nogui                                # a test opens the report workbooks with it
  clang libclang-rt-14-dev                              # the sanitizer build and the fuzzers (scripts/build-asan.sh)
  ccache                                                # faster rebuilds (used when present)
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
