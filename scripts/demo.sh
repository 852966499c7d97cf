#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and the test host natively and for Windows, then
# renders test signals through the built equalizer with a few settings, natively and under
# Wine, and prints the measured gain on each of the 29 band centres, the levels and latency.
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
signal=(--rate 48000 --block 512 --seconds 2 --freq 1000 --amp 0.1 --offline --response)
run_native() {
  echo
  echo "== native, $1"
  shift
  build/native/out/pelm-host build/native/out/DROVEN-PELM-V91.clap "${signal[@]}" "$@"
}
run_native "flat faders, oversampling 2x" --state-roundtrip --out build/demo/native.wav
run_native "faders: 250 Hz at +12 dB, 2.5 kHz at -12 dB" --set l_band_10=12 --set l_band_20=-12
run_native "faders: 31.5-63 Hz and 10-20 kHz at +6 dB, 1 kHz at -6 dB; oversampling 4x" \
  --set os=2 --set l_band_1=6 --set l_band_2=6 --set l_band_3=6 --set l_band_4=6 \
  --set l_band_26=6 --set l_band_27=6 --set l_band_28=6 --set l_band_29=6 --set l_band_16=-6
run_native "EQ switched off (a fader at +12 dB has no effect), LEVEL at +6 dB" \
  --set l_eq_on=0 --set l_band_16=12 --set l_level=0.7811

. "$here/scripts/wine-env.sh"
wine_setup "$here"
echo
echo "== Windows under Wine: build/win64/out/DROVEN-PELM-V91.clap, faders: 250 Hz at +12 dB, 2.5 kHz at -12 dB"
wine build/win64/out/pelm-host.exe build/win64/out/DROVEN-PELM-V91.clap "${signal[@]}" \
  --set l_band_10=12 --set l_band_20=-12 --out build/demo/win64.wav | tr -d '\r'
