#!/usr/bin/env bash
# Fetches the GUI toolkit's source tree (Debian's source package "imgui", the version that
# libimgui-dev ships) into build/ext/imgui, so the same sources build natively and for mingw.
# apt runs with a private deb-src list, package lists and cache under build/ext/apt: the
# machine's own apt configuration and state are left as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
version=1.86+ds-1
dest="$here/build/ext/imgui"
if [ -f "$dest/imgui.cpp" ] && [ -f "$dest/backends/imgui_impl_opengl3.cpp" ]; then
  exit 0
fi

apt_dir="$here/build/ext/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/work"

# The machine's deb822 sources, turned into deb-src entries (one-line lists are converted too).
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
  grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' >"$apt_dir/sources.list" || true
fi
touch "$apt_dir/sources.list"

apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=$apt_dir/cache/pkgcache.bin"
  -o "Dir::Cache::srcpkgcache=$apt_dir/cache/srcpkgcache.bin"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Languages=none"
)
apt-get "${apt_opts[@]}" update -qq
(cd "$apt_dir/work" && apt-get "${apt_opts[@]}" source -qq "imgui=$version")

src=$(find "$apt_dir/work" -maxdepth 1 -type d -name 'imgui-*' | head -n 1)
if [ -z "$src" ] || [ ! -f "$src/imgui.cpp" ]; then
  echo "fetch-imgui: no source tree extracted" >&2
  exit 1
fi
rm -rf "$dest"
mv "$src" "$dest"
rm -rf "$apt_dir"
echo "fetch-imgui: sources in $dest"
