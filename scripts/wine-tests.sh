#!/usr/bin/env bash
# Cross-builds the Windows targets and runs their tests under Wine in a private prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DPELM_TESTS=ON >/dev/null
cmake --build build/win64 -j "$jobs"

export WINEPREFIX="$here/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
# One long-lived wineserver makes the many short test processes much faster.
wineserver -p >/dev/null 2>&1 || true
# Start Wine's services here, with their output away from CTest: a service started by the first
# test would inherit that test's output pipe and keep CTest waiting after the test has ended.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
ctest --test-dir build/win64 -j "$jobs" --output-on-failure --timeout 600
bash "$here/scripts/wine-gui-tests.sh"
