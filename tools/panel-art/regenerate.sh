#!/usr/bin/env bash
# Re-renders the embedded pictures and rebuilds the embedded fonts (Debian's python3 with numpy,
# Pillow and fontTools; see scripts/setup.sh). Both generators are deterministic: running this on
# an unchanged tree leaves git status clean.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
/usr/bin/python3 "$here/tools/panel-art/render_panels.py" "$here/pelm-v91/assets/panel" "$here/pelm-common/assets/widgets"
/usr/bin/python3 "$here/tools/fonts/build_fonts.py" "$here/pelm-common/assets/fonts"
