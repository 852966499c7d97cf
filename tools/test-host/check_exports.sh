#!/usr/bin/env bash
# Checks that a built .clap exports exactly clap_entry and (Windows) imports no mingw runtime DLL.
set -euo pipefail
clap=$1
if [[ "$clap" == *.clap ]] && x86_64-w64-mingw32-objdump -f "$clap" 2>/dev/null | grep -q 'pei-x86-64'; then
  dump=$(x86_64-w64-mingw32-objdump -p "$clap")
  exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s*\[ *[0-9]+\]' | awk '{print $NF}')
  imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}')
else
  exports=$(nm -D --defined-only "$clap" | awk '{print $NF}')
  imports=""
fi
echo "exports: $(echo $exports)"
echo "imports: $(echo $imports)"
if [ "$exports" != "clap_entry" ]; then
  echo "FAIL: the module must export exactly clap_entry" >&2; exit 1
fi
if printf '%s\n' "$imports" | grep -qiE 'libwinpthread|libgcc|libstdc|libssp|libatomic|libgomp'; then
  echo "FAIL: the module imports a mingw runtime DLL" >&2; exit 1
fi
echo "ok"
