#!/usr/bin/env bash
# Checks that the project's C++ files are as clang-format writes them under .clang-format
# (Debian's clang-format 14; another version may break lines differently). Generated files
# (*.inc, the build trees) and the toolkit's sources (build/ext) are not project code.
#   bash scripts/check-format.sh          lists the files that differ, exits 1 when there are any
#   bash scripts/check-format.sh --fix    rewrites them in place
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$fmt" ]; then
  echo "check-format: clang-format not found (scripts/setup.sh installs it)" >&2
  exit 1
fi
files=$(git ls-files -- '*.h' '*.cpp')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\n' $files | xargs -P "${PELM_JOBS:-4}" -n 20 "$fmt" -i --style=file
  exit 0
fi
bad=$(printf '%s\n' $files | xargs -P "${PELM_JOBS:-4}" -n 20 "$fmt" --dry-run --style=file 2>&1 |
      sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "check-format: not as .clang-format writes them (bash scripts/check-format.sh --fix):" >&2
  printf '  %s\n' $bad >&2
  exit 1
fi
echo "check-format: $(printf '%s\n' $files | wc -l) files as .clang-format writes them"
