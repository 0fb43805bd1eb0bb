#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config python3
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql libsodium-dev libcurl4-openssl-dev libgmime-3.0-dev
  libxlsxwriter-dev libc-ares-dev libzip-dev libgumbo-dev zlib1g-dev
  libgtest-dev libgmock-dev python3-aiosmtpd dovecot-pop3d python3-openpyxl dnsmasq-base openssl
  fonts-liberation poppler-utils xdg-utils unrtf chromium
  adwaita-icon-theme libpython3.11-testsuite
  libpst-dev pst-utils
  desktop-file-utils file
  libhunspell-dev hunspell-en-us
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
