#!/usr/bin/env bash
# Installs whatever the build (with --tests, the test suite; with --fuzz, the fuzz
# targets) needs and is missing.
set -euo pipefail

# A|B: either package will do, A is installed when neither is. SDL 1.2 comes classic or as
# sdl12-compat over SDL 2; the two conflict, so whichever is there is kept.
packages=(cmake g++ make pkg-config "libsdl1.2-dev|libsdl1.2-compat-dev" libhwy-dev libpng-dev libcli11-dev
  libmpfr-dev libgmp-dev libqd-dev zlib1g-dev)
if [ "${1:-}" = "--tests" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool imagemagick x11-utils parallel
    dpkg-dev desktop-file-utils groff-base file)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev libomp-dev)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for choice in "${packages[@]}"; do
  found=false
  IFS='|' read -ra alternatives <<<"$choice"
  for package in "${alternatives[@]}"; do installed "$package" && found=true; done
  $found || missing+=("${alternatives[0]}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
