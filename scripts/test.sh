#!/usr/bin/env bash
# The whole test suite: native build and CTest, then the Windows build's tests under Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/setup.sh
jobs=${PELM_JOBS:-$(nproc)}

# Includes point down the layers only; the C++ files are as .clang-format writes them.
bash scripts/check-includes.sh
bash scripts/check-format.sh

# Native: warnings are errors, every suite runs.
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --warn-uninitialized \
  -DPELM_TESTS=ON -DPELM_BENCH=ON 2>&1 | tee build-native-configure.log | grep -v '^--' || true
if grep -q 'Manually-specified variables were not used' build-native-configure.log; then
  echo "unused CMake variables" >&2; exit 1
fi
rm -f build-native-configure.log
cmake --build build/native -j "$jobs"
ctest --test-dir build/native -j "$jobs" --output-on-failure --timeout 600

# Native again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELM_TESTS=ON \
  -DPELM_SANITIZE=address >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900

# Native again under ThreadSanitizer (the GUI is left out: it adds no threads of its own).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELM_TESTS=ON -DPELM_GUI=OFF \
  -DPELM_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900

# Windows: cross-built with mingw-w64, tests run under Wine.
bash scripts/wine-tests.sh
