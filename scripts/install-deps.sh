#!/usr/bin/env bash
# Installs the Debian packages Tarvex builds, tests and plays with, when any is missing.
# Quiet and quick when everything is there already.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache make gzip
  libsdl2-dev libode-dev duktape-dev zlib1g-dev libpng-dev libepoxy-dev
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libgl1-mesa-dri libgl-dev libx11-dev libxtst-dev xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}")
update=(env DEBIAN_FRONTEND=noninteractive apt-get update -q)
if [[ $(id -u) -eq 0 ]]; then
  "${install[@]}" || { "${update[@]}" && "${install[@]}"; }
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo "${install[@]}" || { sudo "${update[@]}" && sudo "${install[@]}"; }
else
  echo "Tarvex needs these Debian packages. Please run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
