#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and the test host natively and for Windows, then
# renders a generated test signal through the built plug-in, natively and under Wine, and
# prints what came out (peak, RMS, latency).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=${PELM_JOBS:-$(nproc)}
bash scripts/setup.sh

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs" --target pelm_v91_clap pelm-host
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" >/dev/null
cmake --build build/win64 -j "$jobs" --target pelm_v91_clap pelm-host

mkdir -p build/demo
signal=(--rate 48000 --block 512 --seconds 2 --freq 1000 --amp 0.5 --state-roundtrip)
echo "== native: build/native/out/DROVEN-PELM-V91.clap"
build/native/out/pelm-host build/native/out/DROVEN-PELM-V91.clap "${signal[@]}" --out build/demo/native.wav

. "$here/scripts/wine-env.sh"
wine_setup "$here"
echo "== Windows under Wine: build/win64/out/DROVEN-PELM-V91.clap"
wine build/win64/out/pelm-host.exe build/win64/out/DROVEN-PELM-V91.clap "${signal[@]}" --out build/demo/win64.wav | tr -d '\r'
