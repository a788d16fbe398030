#!/usr/bin/env bash
# Installs the .deb on a fresh Debian 12 root (debootstrap, minbase) with
# apt, as a user would, and runs both programs there: arkvue-cli on a new
# archive, the window's --version without a display and its Extract Here on
# Qt's offscreen platform. Needs root and the
# Debian mirror.
#   bash scripts/package_install_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
root=$(mktemp -d /tmp/arkvue-root.XXXXXX)
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
chroot "$root" /bin/bash -eu -o pipefail -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends /tmp/'"$(basename "$deb")"' >/dev/null
    arkvue-cli --version
    env -u DISPLAY -u WAYLAND_DISPLAY arkvue --version
    cd /tmp && printf "hello\n" >x.txt
    arkvue-cli add new.big x.txt
    arkvue-cli list new.big
    test "$(arkvue-cli extract new.big -O x.txt)" = hello
    test -f /usr/share/mime/application/x-big-archive.xml
    # The desktop entry'"'"'s Extract Here action, and what it runs.
    grep -qx "Exec=\"/usr/bin/arkvue\" --extract-here %f" /usr/share/applications/arkvue.desktop
    QT_QPA_PLATFORM=offscreen timeout 60 arkvue --extract-here /tmp/new.big 2>/dev/null
    test "$(cat /tmp/new/x.txt)" = hello
    echo "installed and ran on a fresh Debian 12 root"
'
