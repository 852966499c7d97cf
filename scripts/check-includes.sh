#!/usr/bin/env bash
# Checks that project includes point only down the layers: a file includes headers of its own
# folder or of folders listed before it, never of one listed after it. Two orders are checked:
# the top folders, and the folders of solver/src. The build holds the same floors through its
# include roots; this check also names the edge. Prints one line per order, and every upward
# include found; exits 1 when there is one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# check NAME PREFIX FOLDER...: C++ files under PREFIX<folder>/ may include "PREFIX<f>/..." only
# for f at or before their own folder in the list.
check() {
  local name=$1 prefix=$2
  shift 2
  local folders=("$@") bad=0 edges=0
  declare -A rank
  local i
  for i in "${!folders[@]}"; do rank[${folders[$i]}]=$i; done
  local file own target inc
  while IFS= read -r file; do
    own=${file#"$prefix"}
    own=$(folder_of "$own")
    [ -n "${rank[$own]+x}" ] || continue
    while IFS= read -r inc; do
      case $inc in "$prefix"*) ;; *) continue ;; esac
      target=$(folder_of "${inc#"$prefix"}")
      [ -n "${rank[$target]+x}" ] || continue
      [ "$target" = "$own" ] && continue
      edges=$((edges + 1))
      if [ "${rank[$target]}" -gt "${rank[$own]}" ]; then
        echo "upward include in $name: $file ($own) includes $inc ($target)"
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(git ls-files -- "${prefix}*.h" "${prefix}*.cpp")
  if [ "$bad" -eq 0 ]; then
    echo "$name: no upward include ($edges includes across its folders; order: ${folders[*]})"
  fi
  return "$bad"
}

# The first path component, or the first two for the folders that hold programs and plug-ins.
folder_of() {
  case $1 in
    plugins/* | tools/*) echo "$1" | cut -d/ -f1-2 ;;
    *) echo "${1%%/*}" ;;
  esac
}

status=0
check "top folders" "" testsupport base solver trafo framework orrim pelm-common pelm-v91 \
  plugins/pelm-v91 tools/scramble tools/test-host tools/board-ac tools/board-run tools/panel-overlay || status=1
check "solver/src" "solver/src/" mna modal modal_mimo value skryte m3 m5 m0 lib m9 m10 rt_blocks rt rt_fast rt_export composite m11 m12 || status=1
exit "$status"
