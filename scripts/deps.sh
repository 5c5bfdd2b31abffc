#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Packages already present are skipped; apt-get update runs once, only when
# something is missing. Non-interactive, so it works in CI without a terminal.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev
  libcups2-dev libcupsimage2-dev libfreeimage-dev liblcms2-dev
  qtbase5-dev libusb-1.0-0-dev
  cups cups-filters cups-ipp-utils cups-client cups-bsd ghostscript poppler-utils
  imagemagick
  dpkg-dev file
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
