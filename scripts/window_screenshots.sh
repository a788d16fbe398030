#!/usr/bin/env bash
# Shows the window under Xvfb and openbox at each screen size, on an archive
# of nested folders, with the list's right-click menu open, and keeps a
# screenshot of each: the check of the layout at the sizes users have.
#   bash scripts/window_screenshots.sh ARKVUE ARKVUE-CLI OUT-FOLDER [WxH...]
set -euo pipefail
program=$(realpath "$1")
cli=$(realpath "$2")
out=$(realpath -m "$3")
shift 3
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1366x768 1920x1080 2560x1440)
mkdir -p "$out"
work=$(mktemp -d /tmp/arkvue-shots.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# A mod's archive: nested folders, long third-level names, text and pictures.
mkdir -p "$work/mod/Data/Art/Textures/SpecularMaps" "$work/mod/Data/Audio/Weapons/Explosions" \
    "$work/mod/Data/INI/Object"
for i in $(seq 1 12); do
    printf '[Weapon%d]\nDamage = %d\nRange = 150\n' "$i" "$((i * 10))" \
        > "$work/mod/Data/INI/Object/Weapon$i.ini"
    head -c $((i * 700)) /dev/urandom > "$work/mod/Data/Audio/Weapons/Explosions/Blast$i.wav"
    head -c $((i * 300)) /dev/urandom > "$work/mod/Data/Art/Textures/SpecularMaps/Tank$i.dds"
done
(cd "$work/mod" && "$cli" add -q --compress "$work/mod.big" Data >/dev/null)

for size in "${sizes[@]}"; do
    display=""
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
    done
    [ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
    Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
    DISPLAY=":$display" openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    # A profile of its own: the first start's layout, as a new user sees it.
    DISPLAY=":$display" XDG_CONFIG_HOME="$work/config-$size" "$program" "$work/mod.big" \
        >/dev/null 2>&1 &
    app=$!
    window=""
    for _ in $(seq 100); do
        window=$(DISPLAY=":$display" xdotool search --name "Morvanholt Arkvue" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "no window at $size" >&2; exit 1; }
    sleep 2
    export DISPLAY=":$display"
    # Down to Art\Textures\SpecularMaps by the keyboard, the first entry
    # chosen, and its menu by the menu key.
    xdotool windowactivate --sync "$window"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 3)) click 1 && sleep 0.3
    for _ in 1 2 3; do xdotool key Home Return && sleep 0.4; done
    xdotool key Home Down && sleep 0.5
    xdotool key Menu && sleep 1
    import -window root "$out/arkvue-$size.png"
    xdotool key Escape
    kill "$app" "$wm" "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    unset DISPLAY
    echo "$out/arkvue-$size.png"
done
