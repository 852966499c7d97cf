#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the Windows smoke tests need.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
pkgs=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev libstb-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth mesa-utils libgl1-mesa-dri
  sox python3 locales
  libimgui-dev dpkg-dev
  python3-numpy python3-pil python3-fonttools
  fonts-quicksand fonts-roboto-unhinted fonts-dejavu-core
  unicode-data  # only to regenerate pelm-common/src/preset/detail/unicode_lower_tables.inc
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# A decimal-comma locale for the tests that check number texts ignore the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
# The GUI toolkit's source tree (git-ignored, under build/ext).
bash "$(dirname "$0")/fetch-imgui.sh"
echo "setup: all packages present"
