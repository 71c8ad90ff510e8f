#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need,
# and only those that are not installed yet.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libssl-dev zlib1g-dev libasio-dev
  clang libclang-rt-14-dev
  nodejs
  qt6-base-dev qt6-webengine-dev libx11-dev xvfb xauth
  shared-mime-info
  nginx curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
