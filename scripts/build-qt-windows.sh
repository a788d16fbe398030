#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian's own qtbase source, the version of
# the host's qt6-base-dev, with MinGW-w64 (posix threads) and the host's Qt
# tools: Core, Gui, Widgets and Test as DLLs, the windows and offscreen
# platform plugins, the windows style and the image plugins. Installs into
# $ARKVUE_QT_WINDOWS (default ~/.cache/arkvue/qt6-windows-VERSION); a stamp of
# the version and the options there means a later run has nothing to do, and a
# changed option builds anew. Prints the install folder, and writes it to FILE
# when one is given.
#   bash scripts/build-qt-windows.sh [FILE]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
upstream="${version%%+*}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/arkvue"
prefix="${ARKVUE_QT_WINDOWS:-$cache/qt6-windows-$upstream}"
jobs="${JOBS:-$(nproc)}"
# FILE as an absolute path: the build below runs in another folder.
answer=""
[ $# -eq 0 ] || answer="$(realpath -m "$1")"

options=(
    -xplatform win32-g++ -qt-host-path /usr -release -shared
    -nomake tests -nomake examples
    -no-opengl -no-dbus -no-icu -no-direct2d
    -no-feature-sql -no-feature-network -no-feature-concurrent -no-feature-xml
    -no-feature-printsupport -no-feature-vulkan -no-feature-tabletevent
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
)
# What the build depends on: a change in any of these builds Qt anew. Raise
# the recipe's number when a step below changes what is installed.
recipe=1
stamp="qtbase $version; recipe $recipe; ${options[*]}; $(sha256sum "$here/cmake/mingw-w64-qt.cmake" | cut -c1-16)"
done_with() {
    [ -z "$answer" ] || echo "$prefix" > "$answer"
    echo "$prefix"
}
if [ -f "$prefix/arkvue-stamp" ] && [ "$(cat "$prefix/arkvue-stamp")" = "$stamp" ]; then
    done_with
    exit 0
fi

work="$cache/qt-build"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
# Debian's source through an apt configuration of our own: the system's
# sources and lists stay as they are.
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    > "$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/none"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
          -o "APT::Sandbox::User=root" -q)
apt-get "${apt_opts[@]}" update >/dev/null
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "qt6-base=$version" >/dev/null &&
    dpkg-source --no-check -x ./*.dsc qtbase >/dev/null)
src="$work/src/qtbase"

# With direct2d off, qtbase 6.4's windows plugin still refers to the
# DirectWrite font database, which QtGui then leaves out.
sed -i 's/QT_CONFIG(directwrite3)/QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"

mkdir -p "$work/build"
cd "$work/build"
started=$(date +%s)
"$src/configure" -prefix "$prefix" "${options[@]}" -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-qt.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log"; exit 1; }
cmake --build . -j "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
rm -rf "$prefix"
cmake --install . >"$work/install.log" 2>&1 || { tail -40 "$work/install.log"; exit 1; }
# The licences the Windows package carries beside Qt's DLLs.
mkdir -p "$prefix/licenses"
cp "$src"/LICENSES/LGPL-3.0-only.txt "$src"/LICENSES/GPL-3.0-only.txt "$prefix/licenses/"
echo "$stamp" > "$prefix/arkvue-stamp"
echo "Qt for Windows built in $(( $(date +%s) - started )) s: $(du -sh "$prefix" | cut -f1) in $prefix" >&2
rm -rf "$work"
done_with
