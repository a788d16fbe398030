#!/usr/bin/env bash
# Checks the .deb that `make package` wrote: every file in its place, the
# dependencies dpkg-shlibdeps found, and the desktop entry, MIME type and
# metainfo valid by the desktop's own tools.
#   bash scripts/check_package.sh PACKAGE.deb
set -euo pipefail
deb=$1
fail() { echo "check_package.sh: $*" >&2; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for f in /usr/bin/arkvue /usr/bin/arkvue-cli \
    /usr/share/applications/arkvue.desktop \
    /usr/share/mime/packages/arkvue.xml \
    /usr/share/metainfo/com.morvanholt.Arkvue.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/arkvue.svg \
    /usr/share/icons/hicolor/16x16/apps/arkvue.png \
    /usr/share/icons/hicolor/48x48/apps/arkvue.png \
    /usr/share/icons/hicolor/256x256/apps/arkvue.png \
    /usr/share/man/man1/arkvue.1.gz /usr/share/man/man1/arkvue-cli.1.gz \
    /usr/share/bash-completion/completions/arkvue-cli \
    /usr/share/doc/arkvue/copyright; do
    grep -qx "$f" <<<"$listing" || fail "$f is missing from $deb"
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree/usr/share/applications/arkvue.desktop"
appstreamcli validate --no-net --explain "$tree/usr/share/metainfo/com.morvanholt.Arkvue.metainfo.xml" ||
    fail "the metainfo is not valid"
mkdir -p "$tree/mime/packages"
cp "$tree/usr/share/mime/packages/arkvue.xml" "$tree/mime/packages/"
out=$(XDG_DATA_DIRS="$tree" update-mime-database "$tree/mime" 2>&1)
[ -z "$out" ] || fail "update-mime-database: $out"
grep -q "application/x-big-archive" "$tree/mime/globs2" || fail "the MIME type has no globs"
head -1 "$tree/usr/share/doc/arkvue/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" ||
    fail "the copyright file is not in Debian's machine-readable format"
"$tree/usr/bin/arkvue-cli" --version
env -u DISPLAY -u WAYLAND_DISPLAY "$tree/usr/bin/arkvue" --version
echo "$deb: $(wc -l <<<"$listing") paths, Depends: $depends"
