#!/usr/bin/env bash
# Runs the Windows window-shell tests, which need a display, under Wine with a private Xvfb.
# Expects the Windows build in build/win64 (scripts/wine-tests.sh makes it). The panel read-backs
# are kept in build/win64/artefacts.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
programs=(build/win64/orrim/orrim_gui_tests.exe build/win64/pelm-v91/pelm_v91_gui_tests.exe
          build/win64/tools/test-host/pelm_host_gui_tests.exe)
for p in "${programs[@]}"; do
  if [ ! -f "$p" ]; then echo "wine-gui-tests: $p not built" >&2; exit 1; fi
done

. "$here/scripts/wine-env.sh"

# A display number of our own: the first of 91..99 without a lock file.
display=
for n in 91 92 93 94 95 96 97 98 99; do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
if [ -z "$display" ]; then echo "wine-gui-tests: no free display in 91..99" >&2; exit 1; fi
Xvfb ":$display" -screen 0 2048x1536x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

wine_setup "$here" wineprefix-gui
trap cleanup EXIT
# A crash must fail the run, not open Wine's crash dialog and hang.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDebugger /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null

status=0
for p in "${programs[@]}"; do
  echo "wine-gui-tests: $p"
  timeout 300 wine "$p" "$@" || status=1
done
exit $status
