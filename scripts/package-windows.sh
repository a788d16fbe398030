#!/usr/bin/env bash
# Makes the Windows packages from a Windows build: arkvue-windows-x64.zip
# (both programs, what they need, the README and the licences) and
# arkvue-setup-x64.exe, the installer of the same files (NSIS).
#   bash scripts/package-windows.sh WINDOWS_BUILD OUT_FOLDER
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
here="$(cd "$(dirname "$0")/.." && pwd)"
version=$(sed -n 's/^project(Arkvue VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$here/CMakeLists.txt")
qt=$(cat "$build/qt-prefix")
pcre2=$(cat "$build/pcre2-prefix")

work="$out/windows"
stage="$work/arkvue"
rm -rf "$work" "$out/arkvue-windows-x64.zip" "$out/arkvue-setup-x64.exe"
mkdir -p "$stage/licenses"
cmake --install "$build" --prefix "$stage" >/dev/null
cp "$here/README.md" "$stage/README.md"
cp "$here/LICENSE" "$stage/LICENSE.txt"
# Qt's DLLs are LGPL-3.0 (which builds on the GPL-3.0); MinGW's runtime asks
# for its notices: winpthreads' and GCC's runtime library exception.
cp "$qt/licenses/LGPL-3.0-only.txt" "$stage/licenses/Qt-LGPL-3.0.txt"
cp "$qt/licenses/GPL-3.0-only.txt" "$stage/licenses/GPL-3.0.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/MinGW-w64-runtime.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/GCC-runtime.txt"
cp "$here/ui/icons/COPYRIGHT" "$stage/licenses/Oxygen-icons.txt"
cp "$pcre2/licenses/PCRE2-LICENCE.txt" "$stage/licenses/PCRE2.txt"
cat > "$stage/licenses/README.txt" <<'TEXT'
Arkvue is under the MIT License (LICENSE.txt). Beside it:
- Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and the plugins in platforms\,
  styles\ and imageformats\ are Qt 6, built unchanged from Debian's qtbase
  source, under the GNU LGPL 3.0 (Qt-LGPL-3.0.txt, which builds on
  GPL-3.0.txt). They may be replaced by other builds of the same version.
- libstdc++-6.dll and libgcc_s_seh-1.dll are GCC's runtime, under the GPL 3.0
  with the GCC Runtime Library Exception; libwinpthread-1.dll is MinGW-w64's
  winpthreads. Their notices: GCC-runtime.txt and MinGW-w64-runtime.txt.
- The toolbar's and folders' icons inside arkvue.exe are from the Oxygen
  icon theme (Debian's oxygen-icon-theme), unchanged, under the GNU LGPL 3.0
  or later (Oxygen-icons.txt; the licence's text is Qt-LGPL-3.0.txt).
- arkvue.exe and arkvue-cli.exe hold PCRE2 (regular expressions), built from
  Debian's pcre2 source, under its BSD licence (PCRE2.txt).
TEXT
# Shipped without debug information: MinGW's runtime DLLs carry theirs.
find "$stage" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
[ -f "$stage/arkvue.exe" ] && [ -f "$stage/arkvue-cli.exe" ] && [ -f "$stage/platforms/qwindows.dll" ] ||
    { echo "package-windows.sh: $stage lacks a program or Qt's platform plugin" >&2; exit 1; }

(cd "$work" && zip -qr "$out/arkvue-windows-x64.zip" arkvue)

# What the uninstaller deletes: each file, then each folder, deepest first.
files="$work/files.nsh"
(cd "$stage" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|') > "$files"
(cd "$stage" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') >> "$files"
makensis -V2 -DSTAGE="$stage" -DFILES="$files" -DICON="$build/packaging/windows/arkvue.ico" \
    -DVERSION="$version" -DOUTFILE="$out/arkvue-setup-x64.exe" "$here/packaging/windows/arkvue.nsi"
echo "Built $out/arkvue-windows-x64.zip ($(du -h "$out/arkvue-windows-x64.zip" | cut -f1)) and" \
    "$out/arkvue-setup-x64.exe ($(du -h "$out/arkvue-setup-x64.exe" | cut -f1))"
