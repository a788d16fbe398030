#!/usr/bin/env bash
# Builds PCRE2 for 64-bit Windows from Debian's own pcre2 source, the version
# of the host's libpcre2-dev, with MinGW-w64 (posix threads): the 8-bit
# library with its JIT, static, so that arkvue-cli.exe stays one file (its
# users define PCRE2_STATIC). Installs into $ARKVUE_PCRE2_WINDOWS (default
# ~/.cache/arkvue/pcre2-windows-VERSION); a stamp of the version and the
# options there means a later run has nothing to do, and a changed option
# builds anew. Prints the install folder, and writes it to FILE when one is
# given.
#   bash scripts/build-pcre2-windows.sh [FILE]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
version="$(dpkg-query -W -f='${Version}' libpcre2-dev)"
upstream="${version%%-*}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/arkvue"
prefix="${ARKVUE_PCRE2_WINDOWS:-$cache/pcre2-windows-$upstream}"
jobs="${JOBS:-$(nproc)}"
# FILE as an absolute path: the build below runs in another folder.
answer=""
[ $# -eq 0 ] || answer="$(realpath -m "$1")"

# Debian's choices where they matter to a pattern's meaning (newline, link
# size, Unicode); no pcre2grep, pcre2test or DLL.
options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_NEWLINE=LF -DPCRE2_LINK_SIZE=2
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SHOW_REPORT=OFF
    -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF
    -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF
)
# What the build depends on: a change in any of these builds PCRE2 anew.
# Raise the recipe's number when a step below changes what is installed.
recipe=1
stamp="pcre2 $version; recipe $recipe; ${options[*]}; $(sha256sum "$here/cmake/mingw-w64.cmake" | cut -c1-16)"
done_with() {
    [ -z "$answer" ] || echo "$prefix" > "$answer"
    echo "$prefix"
}
if [ -f "$prefix/arkvue-stamp" ] && [ "$(cat "$prefix/arkvue-stamp")" = "$stamp" ]; then
    done_with
    exit 0
fi

work="$cache/pcre2-build"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
# Debian's source through an apt configuration of our own: the system's
# sources and lists stay as they are. The host's libpcre2-dev is often a
# security update.
cat > "$work/apt/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/none"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
          -o "APT::Sandbox::User=root" -q)
apt-get "${apt_opts[@]}" update >/dev/null
# A mirror may list a security update's source and still not serve all of
# it: then the newest Debian revision of the same upstream release that it
# does serve, said aloud and kept in arkvue-source beside the stamp.
built=""
for v in "$version" $(apt-cache "${apt_opts[@]}" showsrc pcre2 | sed -n 's/^Version: //p' |
                      awk -v u="$upstream-" -v v="$version" 'index($0, u) == 1 && $0 != v' | sort -rVu); do
    rm -rf "$work/src"/*
    if (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "pcre2=$v" >/dev/null 2>&1); then
        built="$v"
        break
    fi
done
[ -n "$built" ] || { echo "build-pcre2-windows.sh: no source of pcre2 $upstream to be had" >&2; exit 1; }
[ "$built" = "$version" ] ||
    echo "build-pcre2-windows.sh: the archive does not serve pcre2 $version's source; building $built" >&2
(cd "$work/src" && dpkg-source --no-check -x ./*.dsc pcre2 >/dev/null)
src="$work/src/pcre2"

mkdir -p "$work/build"
cd "$work/build"
started=$(date +%s)
cmake -S "$src" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log"; exit 1; }
cmake --build . -j "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
rm -rf "$prefix"
cmake --install . >"$work/install.log" 2>&1 || { tail -40 "$work/install.log"; exit 1; }
# Its manual has no use here; its licence goes with the programs it is in.
rm -rf "$prefix/man" "$prefix/share/doc"
mkdir -p "$prefix/licenses"
cp "$src/LICENCE" "$prefix/licenses/PCRE2-LICENCE.txt"
echo "pcre2 $built" > "$prefix/arkvue-source"
echo "$stamp" > "$prefix/arkvue-stamp"
echo "PCRE2 for Windows built in $(( $(date +%s) - started )) s: $(du -sh "$prefix" | cut -f1) in $prefix" >&2
rm -rf "$work"
done_with
