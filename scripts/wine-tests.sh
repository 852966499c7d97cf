#!/usr/bin/env bash
# Cross-builds the Windows targets and runs their tests under Wine in a private prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=${PELM_JOBS:-$(nproc)}
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DPELM_TESTS=ON >/dev/null
cmake --build build/win64 -j "$jobs"

. "$here/scripts/wine-env.sh"
wine_setup "$here"
ctest --test-dir build/win64 -j "$jobs" --output-on-failure --timeout 600
bash "$here/scripts/wine-gui-tests.sh"
