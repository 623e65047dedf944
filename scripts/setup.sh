#!/usr/bin/env bash
# Installs every system package mrimbot needs to build, run, test and fuzz.
# Idempotent: packages already present are left alone. Debian 12, as root
# (or through sudo).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libpq-dev
  libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  clang-14 libclang-rt-14-dev clang-format clang-tidy
  postgresql-15
  xvfb x11-apps imagemagick fonts-dejavu-core
  qtkeychain-qt6-dev libsecret-1-0 libxcb1-dev
  qt6-translations-l10n qt6-tools-dev qt6-l10n-tools libsystemd-dev
  dpkg-dev fakeroot desktop-file-utils lintian
  libsqlite3-dev libstemmer-dev libpcre2-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
