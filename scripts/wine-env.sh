# Sourced by the scripts that run Windows programs: a private Wine prefix under build/, created
# on first use, and one persistent wineserver for the run, stopped when the calling script exits.
# wine_setup ROOT [PREFIX-NAME]: programs that need a display get a prefix of their own, so that
# Wine's services in it start with that display.
wine_setup() {
  local root=$1
  export WINEPREFIX="$root/build/${2:-wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  mkdir -p "$root/build"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix in $WINEPREFIX (takes about half a minute)"
    rm -rf "$WINEPREFIX"
    wineboot -i >"$root/build/wineboot.log" 2>&1 || true
    wineserver -w || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine: prefix creation failed, see build/wineboot.log" >&2
      return 1
    fi
  fi
  # Exit status 2: a server for this prefix is already running, which serves as well.
  local rc=0
  wineserver -p >"$root/build/wineserver.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 2 ]; then
    echo "wine: wineserver -p failed ($rc)" >&2
    return 1
  fi
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  # The first program in a prefix starts Wine's background services; start them here with
  # their output going nowhere, or they would hold the test runner's output pipes open.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}
