#!/usr/bin/env bash
# Kills each editing command of arkvue-cli at every write, rename, unlink,
# truncate and sync it makes (strace's fault injection), opens the archive
# again with `verify` (from another folder, as the window would), and checks
# that it is exactly as it was before the command or as the command leaves it,
# with no stray file beside it. Exit status 1 when any kill point fails.
#   CRASH_ENTRIES=300      entries in the generated archive (or the first argument)
#   CRASH_COMMANDS="..."   which commands to run (default: all; see `all` below)
#   CRASH_KEEP=3           failing cases kept per command for a look by hand
#   ARKVUE_CLI=path        the tool (default: build/cli/arkvue-cli)
#   CRASH_TMP=folder       scratch folder (default: /dev/shm, else $TMPDIR or /tmp)
set -uo pipefail

cli=$(realpath "${ARKVUE_CLI:-build/cli/arkvue-cli}") || exit 2
entries=${CRASH_ENTRIES:-${1:-300}}
all="add replace delete rename compress decompress rebuild packed-add packed-delete"
commands=${CRASH_COMMANDS:-$all}
keep=${CRASH_KEEP:-3}
for c in $commands; do
    [[ " $all " == *" $c "* ]] || { echo "crash_test.sh: unknown command '$c' (known: $all)" >&2; exit 2; }
done
for tool in strace sha256sum cmp find awk; do
    command -v $tool >/dev/null || { echo "crash_test.sh: $tool is missing" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "crash_test.sh: no $cli (make build)" >&2; exit 2; }
[[ $entries =~ ^[0-9]+$ ]] && [ "$entries" -ge 40 ] || { echo "crash_test.sh: need 40 entries or more" >&2; exit 2; }

# The syscalls that change files; a regex so that names this machine lacks
# (rename on arm64) are simply never seen.
syscalls='/^(write|pwrite64|rename|renameat|renameat2|unlink|unlinkat|ftruncate|fsync|fdatasync)$'
# Scratch in memory where there is some: a killed process leaves the files
# as it would on disk, and thousands of copies and deletions go much faster.
base=${CRASH_TMP:-${TMPDIR:-/tmp}}
[ -z "${CRASH_TMP:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/arkvue-crash.XXXXXX") || exit 2
# Temporary files of the tool, and of a killed one, stay in the scratch folder.
export TMPDIR=$work/tmp LC_ALL=C
mkdir -p "$TMPDIR"
# Our own copy of the tool: a rebuild during the run must not change it half-way.
cp "$cli" "$work/arkvue-cli" && cli=$work/arkvue-cli || exit 2
trap 'echo "interrupted; scratch left in $work" >&2; exit 130' INT TERM

# Deterministic files in $work/gen: src/ (the archive), zsrc/ (stored as
# 10FB), new/ (added later) and repl/ (same names as some of src/, new data).
# Text compresses; awk's rand() with a fixed seed gives bytes that don't.
generate() {
    mkdir -p "$work"/gen/{src,zsrc,new,repl}
    (cd "$work/gen" && awk -v n="$entries" '
    function text(f, lines, seed,   j) {
        for (j = 0; j < lines; j++)
            printf "Object Unit%d\n  Armor = %d\n  Speed = %d\nEnd\n", seed + j, (seed * j) % 97, j % 13 > f
        close(f)
    }
    function noise(f, len,   j) { for (j = 0; j < len; j++) printf "%c", 1 + int(rand() * 255) > f; close(f) }
    function pattern(f, len, seed,   j) { for (j = 0; j < len; j++) printf "%c", 1 + (j * j + seed) % 251 > f; close(f) }
    function path(top, i) { return sprintf("%s/%s/%s%04d.%s", top, dir[i % nd], (i % 10 < 6 ? "unit" : "blob"), i, (i % 10 < 6 ? "ini" : "bin")) }
    BEGIN {
        srand(7)
        nd = split("art/textures art/w3d data/ini data/ini/object audio/speech maps/desert/a maps/desert/b", dir, " ")
        for (i = 1; i <= nd; i++) system("mkdir -p src/" dir[i] " zsrc/" dir[i] " repl/" dir[i])
        dir[0] = dir[nd]
        for (i = 0; i < n; i++) {
            f = path("src", i); k = i % 10
            if (i == 0 || i == 2) { printf "" > f; close(f) }      # empty entries
            else if (i == 1 || i == 3) { printf "%c", 200 + i > f; close(f) }  # 1-byte
            else if (i == 4) text(f, 4000, i)                        # one of about 150 KB
            else if (k < 6) text(f, 1 + (i * 37) % 120, i)
            else if (k < 9) noise(f, 1 + (i * 131) % 3000)
            else pattern(f, 1 + (i * 97) % 4000, i)
        }
        for (i = 0; i < n / 10; i++) text(path("zsrc", 10 * i), 2 + (i * 53) % 90, i + 5000)
        system("mkdir -p new/mods/new/deep")
        for (i = 0; i < 12; i++) {
            f = sprintf("new/mods/new/%sfile%02d.%s", (i % 3 ? "" : "deep/"), i, (i % 2 ? "bin" : "ini"))
            if (i == 0) { printf "" > f; close(f) } else if (i == 1) { printf "z" > f; close(f) }
            else if (i % 2) noise(f, 100 * i); else text(f, 10 * i, i)
        }
        # Replacements: longer, shorter, empty, binary for text, text for binary.
        for (r = 0; r < 8; r++) {
            i = 5 + r * int((n - 5) / 8); f = path("repl", i); replaced[i] = 1
            if (r == 7) { printf "" > f; close(f) } else if (r % 2) noise(f, 500 + r * 300); else text(f, 200 - r * 20, r)
        }
        # Entries deleted from the fixture: gaps for rebuild and for new data.
        for (i = 20; i < n; i += 37) if (!(i in replaced)) { g = path("", i); gsub("/", "\\", g); print substr(g, 2) > "gaps" }
    }') || return 1
    find "$work/gen/repl" -type d -empty -delete
}

# Every entry in directory order: name, whether it is stored as 10FB, and the
# sha256 of its extracted (unpacked) bytes; then any extracted file that no
# entry explains. Reads only; the extracted files go to the scratch folder.
state() {
    local x=$work/x
    rm -rf "$x" && mkdir -p "$x"
    "$cli" list "$1" >"$work/list" 2>/dev/null || echo "list failed" >"$work/list"
    "$cli" extract "$1" -o "$x" >/dev/null 2>&1 || echo "extract failed"
    (cd "$x" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) >"$work/sums"
    awk -F'\t' 'FNR == NR { h = $0; sub(/ .*/, "", h); p = substr($0, 67); sum[p] = h; next }
        { p = "./" $1; gsub(/\\/, "/", p); print $1 "\t" $4 "\t" (p in sum ? sum[p] : "missing"); seen[p] = 1 }
        END { for (p in sum) if (!(p in seen)) print "extra " p | "sort" }' "$work/sums" "$work/list"
}
magic() { head -c 2 "$1" | od -An -tx1 | tr -d ' '; }   # 10fb packed, 4249 plain
# The case folder, and the folder the tool runs in for the next open: a
# recovery that resolves names against the wrong folder leaves files there.
files() { (cd "$work/case" && find . | sort) && (cd "$work/cwd" && find . -mindepth 1 | sed 's/^/cwd /'); }

echo "== generating $entries entries in $work"
generate || { echo "crash_test.sh: could not generate the files" >&2; exit 2; }
plain=$work/fixture-plain packed=$work/fixture-packed
mkdir -p "$plain" "$packed" "$work/cwd"
cp -r "$work/gen/new" "$work/gen/repl" "$plain/" && cp -r "$work/gen/new" "$packed/"
(
    cd "$plain" && "$cli" create game.big && "$cli" add game.big "$work/gen/src" &&
        "$cli" add game.big "$work/gen/zsrc" --compress --prefix 'packed\' &&
        # Gaps in the middle: dead space for rebuild, room for new data.
        xargs -d '\n' "$cli" delete game.big <"$work/gen/gaps" &&
        "$cli" pack game.big "$packed/game.big"
) >/dev/null 2>&1 || { echo "crash_test.sh: could not build the fixture archives" >&2; exit 2; }
cd "$work/cwd" || exit 2

# Names for the commands, picked from the directory (name, offset, size,
# packed): spread out, and among them an empty entry, a 1-byte one and 10FB ones.
listing=$("$cli" list "$plain/game.big" 2>/dev/null)
awk -F'\t' '{ n++; b += $3; if ($4 != "no") z++ } END { printf "   %d entries, %d bytes of data, %d stored as 10FB\n", n, b, z }' <<<"$listing"
pick() { awk -F'\t' "$1" <<<"$listing" | awk -v k="$2" 'NR % k == 1' | head -n "$3"; }
mapfile -t del < <(pick '$3 <= 1 || /yes/ || NR % 23 == 0 { print $1 }' 3 10)
mapfile -t plaintext < <(pick '/\.ini\t/ && $3 > 300 && $4 == "no" { print $1 }' 7 8)
mapfile -t tenfb < <(pick '/yes/ { print $1 }' 3 8)

# Sets `fixture` and `argv` (run in the case folder) for one command.
setup() {
    fixture=$plain
    case $1 in
        add) argv=(add game.big new) ;;
        replace) argv=(add game.big repl --replace) ;;
        delete) argv=(delete game.big "${del[@]}") ;;
        rename) argv=(rename game.big "${plaintext[0]}" 'renamed\folder\unit.ini') ;;
        compress) argv=(compress game.big "${plaintext[@]}") ;;
        decompress) argv=(decompress game.big "${tenfb[@]}") ;;
        rebuild) argv=(rebuild game.big) ;;
        packed-add) fixture=$packed argv=(add game.big new) ;;
        packed-delete) fixture=$packed argv=(delete game.big "${del[@]}") ;;
    esac
}

archive=$work/case/game.big
fresh() { rm -rf "$work/case" && cp -a "$fixture" "$work/case"; }
# Quiet, down to the shell's own "Killed" line.
run() { { (cd "$work/case" && exec "$@" "$cli" "${argv[@]}") >/dev/null; } 2>/dev/null; }
repro() {
    printf 'rm -rf /tmp/crash-case && cp -a %q /tmp/crash-case && (cd /tmp/crash-case && strace -f -qq -o /dev/null -e trace=%s -e inject=%s:signal=KILL:when=%s %q' \
        "$fixture" "$1" "$1" "$2" "$cli"
    printf ' %q' "${argv[@]}"
    printf '); (cd / && %q verify /tmp/crash-case/game.big)\n' "$cli"
}
report() {  # NAME and the 8 counters
    printf '%-14s %5d kill points (%5d killed, %3d completed) | verify failed %4d, stray files %4d, neither state %4d, wrong form %3d, odd exit %3d' "$@"
}

totals=(0 0 0 0 0 0 0 0)
for c in $commands; do
    setup "$c"
    # The uninterrupted run gives the after state and the calls to kill at;
    # it must pass every check itself, or the checks are wrong.
    fresh && files >"$work/files"
    state "$archive" >"$work/before"
    before_magic=$(magic "$archive") && cp "$archive" "$work/before.big"
    run strace -f -qq -o "$work/trace" -e trace="$syscalls"
    status=$?
    state "$archive" >"$work/after"
    after_magic=$(magic "$archive") && cp "$archive" "$work/after.big"
    if [ $status -ne 0 ] || ! "$cli" verify "$archive" >/dev/null 2>&1 || ! files | cmp -s - "$work/files" ||
        cat "$work/before" "$work/after" | grep -qE 'missing|failed|^extra' || { [ "$c" != rebuild ] && cmp -s "$work/before" "$work/after"; }; then
        echo "$c: the uninterrupted run fails its own checks (exit $status); see $work/case" >&2
        exit 1
    fi
    # "name count" per syscall, in the order first seen.
    counts=$(awk '{ sub(/^[0-9]+ +/, "") } match($0, /^[a-z0-9_]+\(/) {
        s = substr($0, 1, RLENGTH - 1); if (!(s in n)) order[++k] = s; n[s]++ }
        END { for (i = 1; i <= k; i++) print order[i], n[order[i]] }' "$work/trace")

    # points, killed, completed | verify failed, stray, neither, form, odd exit
    r=(0 0 0 0 0 0 0 0) kept=0 calls=""
    while read -r s count; do
        calls+="$s $count, "
        for ((n = 1; n <= count; n++)); do
            fresh
            run strace -f -qq -o /dev/null -e trace="$s" -e inject="$s:signal=KILL:when=$n"
            status=$? bad=""
            ((r[0]++))
            case $status in
                137) ((r[1]++)) ;;  # died of the SIGKILL
                0) ((r[2]++)) ;;    # this run made fewer such calls
                *) ((r[7]++)); bad+=" exit-$status" ;;
            esac
            # The next open, which recovers; strays count once it has run.
            "$cli" verify "$archive" >"$work/verify.log" 2>&1 || { ((r[3]++)); bad+=" verify"; }
            files | cmp -s - "$work/files" || { ((r[4]++)); bad+=" stray"; }
            # The same bytes as before or after, alone, make the same state.
            if [[ $bad != *stray* ]] && cmp -s "$archive" "$work/before.big"; then cp "$work/before" "$work/now"
            elif [[ $bad != *stray* ]] && cmp -s "$archive" "$work/after.big"; then cp "$work/after" "$work/now"
            else state "$archive" >"$work/now"; fi
            cmp -s "$work/now" "$work/before" || cmp -s "$work/now" "$work/after" || { ((r[5]++)); bad+=" neither"; }
            # A packed archive stays packed unless the command unpacks it.
            m=$(magic "$archive")
            [ "$m" = "$before_magic" ] || [ "$m" = "$after_magic" ] || { ((r[6]++)); bad+=" form"; }
            if [ -n "$bad" ] && [ $kept -lt "$keep" ]; then
                ((kept++))
                keep_dir=$work/failed/$c-$s-$n
                mkdir -p "$work/failed" && cp "$work/before" "$work/failed/$c.before" && cp "$work/after" "$work/failed/$c.after"
                mv "$work/case" "$keep_dir" && cp "$work/verify.log" "$keep_dir.verify.log" && cp "$work/now" "$keep_dir.state"
                [ -z "$(ls -A "$work/cwd")" ] || cp -a "$work/cwd" "$keep_dir.cwd"
                echo "  FAIL $c $s #$n:$bad -> $keep_dir"
                echo "    $(repro "$s" "$n")"
            fi
            (cd "$work/cwd" && find . -mindepth 1 -delete)
        done
    done <<<"$counts"
    echo "$(report "$c" "${r[@]}")   [${calls%, }]"
    for i in "${!r[@]}"; do ((totals[i] += r[i])); done
done

report total "${totals[@]}" && echo
if ((totals[3] + totals[4] + totals[5] + totals[6] + totals[7] > 0)); then
    rm -rf "$work/case" "$work/x" "$work/tmp"
    echo "FAILED: failing cases (with .state and .verify.log), fixtures and states kept in $work"
    exit 1
fi
rm -rf "$work"
echo "PASSED"
