#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing, so a fresh machine gets ready with one command. The image
# format plugins let the preview show TGA pictures.
#   bash scripts/install-deps.sh          the build and the tests
#   bash scripts/install-deps.sh bench    also what the codec benchmark links against
#   bash scripts/install-deps.sh crash    also strace, for make crash-test
#   bash scripts/install-deps.sh screenshots  also Xvfb, openbox and the X tools,
#                                         for make screenshots
#   bash scripts/install-deps.sh windows  also MinGW-w64, Wine, GoogleTest's sources and
#                                         what building Qt's source takes, for make
#                                         windows and test-windows
#   bash scripts/install-deps.sh package  also dpkg-shlibdeps, zip, the desktop's
#                                         validators, debootstrap, NSIS, and Xvfb with
#                                         the tools of the Windows install test
set -euo pipefail

packages=(cmake ninja-build g++ make python3 libgtest-dev libcli11-dev nlohmann-json3-dev libpcre2-dev pkg-config qt6-base-dev qt6-image-formats-plugins)
for group in "$@"; do
    case "$group" in
        bench) packages+=(libbenchmark-dev zlib1g-dev liblz4-dev libzstd-dev pkg-config zip ripgrep) ;;
        fuzz) packages+=(clang libclang-rt-dev) ;;
        crash) packages+=(strace) ;;
        screenshots) packages+=(xvfb openbox xdotool x11-utils imagemagick) ;;
        package) packages+=(dpkg-dev file zip desktop-file-utils appstream shared-mime-info debootstrap
                            nsis xvfb xdotool x11-utils imagemagick) ;;
        windows) packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest python3 dpkg-dev xz-utils perl) ;;
        *) echo "install-deps.sh: unknown group '$group' (known: bench, fuzz, crash, screenshots, windows, package)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
