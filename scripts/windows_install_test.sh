#!/usr/bin/env bash
# Installs the Windows installer in a fresh Wine prefix as a user would, and
# checks what it did: a silent per-user install, the file types and the
# uninstall entry in the registry with Explorer's Open and Extract Here,
# arkvue-cli.exe listing an archive it made, Extract Here extracting it,
# arkvue.exe showing that archive in a window on Xvfb (its title checked, a
# screenshot kept beside the installer), and a silent uninstall that leaves
# no file and no key behind.
#   bash scripts/windows_install_test.sh SETUP.exe
set -euo pipefail
setup=$(realpath "$1")
keep=$(dirname "$setup")
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all
display=""
xvfb=""
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "windows_install_test.sh: $*" >&2; exit 1; }
# Every Wine program under a time limit: one that waits for a display or a
# server that never comes must not hang the run.
w() { timeout 300 "$wine" "$@"; }
reg_value() {  # KEY [VALUE]: the value's data, empty when there is none
    local out
    if [ $# -gt 1 ]; then out=$(w reg query "$1" /v "$2" 2>/dev/null) || return 0
    else out=$(w reg query "$1" /ve 2>/dev/null) || return 0; fi
    grep -a "REG_" <<<"$out" | head -1 | sed 's/.*REG_[A-Z_]*[[:space:]]*//; s/\r$//'
}
has_key() { w reg query "$1" >/dev/null 2>&1; }
# After the programs under test have ended: one server kept running for the
# queries that follow. Each query otherwise may start just as the idle
# server of the last one exits, lose its connection and read as "no value".
settle() {
    /usr/lib/wine/wineserver -w
    /usr/lib/wine/wineserver -p
}

for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done

started=$(date +%s)
w wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w

# 1. A silent install for the current user.
w "$setup" /S /CurrentUser
settle
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Arkvue'
location=$(reg_value "$uninstall" InstallLocation)
[ -n "$location" ] || fail "no uninstall entry in $uninstall"
dir=$(w winepath -u "$location" 2>/dev/null | tr -d '\r')
[ -f "$dir/arkvue.exe" ] && [ -f "$dir/arkvue-cli.exe" ] && [ -f "$dir/platforms/qwindows.dll" ] ||
    fail "the programs are not in $dir"
[ "$(reg_value 'HKCU\Software\Classes\.big')" = "DEZID.Document" ] || fail ".big is not DEZID.Document"
[ "$(reg_value 'HKCU\Software\Classes\.viv')" = "DEZID.Document" ] || fail ".viv is not DEZID.Document"
[ "$(reg_value 'HKCU\Software\Classes\DEZID.Document')" = "BIG Archive" ] || fail "no BIG Archive type"
command=$(reg_value 'HKCU\Software\Classes\DEZID.Document\shell\open\command')
grep -q 'arkvue.exe" "%1"' <<<"$command" || fail "open command: $command"
[ "$(reg_value 'HKCU\Software\Classes\DEZID.Document\shell\extract')" = "Extract Here" ] ||
    fail "no Extract Here verb"
command=$(reg_value 'HKCU\Software\Classes\DEZID.Document\shell\extract\command')
grep -q 'arkvue.exe" --extract-here "%1"' <<<"$command" || fail "Extract Here command: $command"
[ -n "$(reg_value "$uninstall" QuietUninstallString)" ] || fail "no quiet uninstall string"

# 2. arkvue-cli.exe from the install folder makes an archive and lists it.
mkdir -p "$work/mod"
printf 'ini text\n' > "$work/mod/game.ini"
printf 'more text, twice: more text\n' > "$work/mod/readme.txt"
archive_w=$(w winepath -w "$work/sample.big" | tr -d '\r')
(cd "$work/mod" && w "$dir/arkvue-cli.exe" add -q "$archive_w" game.ini readme.txt) ||
    fail "arkvue-cli.exe could not make an archive"
listing=$(w "$dir/arkvue-cli.exe" list "$archive_w" | tr -d '\r')
grep -q "^game.ini" <<<"$listing" && grep -q "^readme.txt" <<<"$listing" ||
    fail "arkvue-cli.exe lists: $listing"

# 3. Extract Here, as the verb runs it: the window extracts and closes.
timeout 120 "$wine" "$dir/arkvue.exe" --extract-here "$archive_w" >/dev/null 2>&1 ||
    fail "Extract Here did not end by itself"
[ "$(cat "$work/sample/game.ini")" = "ini text" ] || fail "Extract Here wrote no sample/game.ini"

# 4. arkvue.exe shows the archive in a window titled with the version.
timeout 120 "$wine" "$dir/arkvue.exe" "$archive_w" >/dev/null 2>&1 &
disown
window=""
for _ in $(seq 120); do
    window=$(xdotool search --name "Morvanholt Arkvue Version" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && xdotool getwindowname "$window" | grep -q "sample.big" && break
    sleep 0.5
done
[ -n "$window" ] || fail "no window titled Morvanholt Arkvue Version"
title=$(xdotool getwindowname "$window")
grep -q "^Morvanholt Arkvue Version [0-9]*\.[0-9]*r[0-9]* *- .*sample.big$" <<<"$title" ||
    fail "the window's title is $title"
sleep 2  # the list and the output pane painted
import -window root "$keep/arkvue-windows-screenshot.png"
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q 2>/dev/null || true
for _ in $(seq 40); do xdotool search --name "Morvanholt Arkvue" >/dev/null 2>&1 || break; sleep 0.5; done
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true

# 5. A silent uninstall, settings included, leaves nothing of ours.
w "$dir/uninstall.exe" /S /CurrentUser /RemoveSettings
settle
[ ! -e "$dir" ] || fail "left behind: $(find "$dir" | head -5)"
for key in "$uninstall" 'HKCU\Software\Classes\.big' 'HKCU\Software\Classes\.abg' \
    'HKCU\Software\Classes\.viv' 'HKCU\Software\Classes\DEZID.Document' \
    'HKCU\Software\Morvanholt'; do
    ! has_key "$key" || fail "left behind: $key"
done
start_menu=$(find "$WINEPREFIX/drive_c" -name 'Arkvue.lnk' | head -1)
[ -z "$start_menu" ] || fail "left behind: $start_menu"
echo "Windows install test passed in $(( $(date +%s) - started )) s: $title" \
    "(screenshot $keep/arkvue-windows-screenshot.png)"
