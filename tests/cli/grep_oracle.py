#!/usr/bin/env python3
"""What `arkvue-cli grep` must print, from Python's re over the extracted files.

    grep_oracle.py MANIFEST CASES OUT-FOLDER

MANIFEST holds a line per entry, in the order they are searched: ARCHIVE, a
tab, NAME, a tab, the file with its unpacked content. CASES holds a line per
search: its flags (-i -F -w -l -c -n, space-separated), a tab, the pattern.
For case N the folder gets N.out, what grep prints (lines prefixed with
ARCHIVE: when the manifest names more than one archive), and N.status, its
exit status: 0 when a line matched, else 1.
"""
import os
import re
import sys


def search(entries, flags, pattern):
    parts = pattern.split(b"\n")
    if "-F" in flags:
        parts = [re.escape(p) for p in parts]
    expression = b"|".join(b"(?:" + p + b")" for p in parts)
    if "-w" in flags:
        expression = rb"(?<!\w)(?:" + expression + rb")(?!\w)"
    rx = re.compile(expression, re.IGNORECASE if "-i" in flags else 0)
    several = len({archive for archive, _, _ in entries}) > 1
    out, found = [], False
    for archive, name, data in entries:
        lines = data.split(b"\n")
        if data.endswith(b"\n") or not data:
            lines.pop()
        matched = [(n, line) for n, line in enumerate(lines, 1) if rx.search(line)]
        found = found or bool(matched)
        where = (archive + b":" if several else b"") + name
        if "-l" in flags:
            if matched:
                out.append(where + b"\n")
        elif "-c" in flags:
            out.append(where + b":" + str(len(matched)).encode() + b"\n")
        elif not matched:
            continue
        elif b"\0" in data:
            out.append(b"Binary entry " + where + b" matches\n")
        else:
            for n, line in matched:
                number = str(n).encode() + b":" if "-n" in flags else b""
                out.append(where + b":" + number + line + b"\n")
    return b"".join(out), 0 if found else 1


def main():
    manifest, cases, folder = sys.argv[1:]
    entries = []
    with open(manifest, "rb") as f:
        for line in f.read().splitlines():
            archive, name, path = line.split(b"\t")
            with open(path, "rb") as data:
                entries.append((archive, name, data.read()))
    with open(cases, "rb") as f:
        for n, line in enumerate(f.read().splitlines()):
            flags, pattern = line.split(b"\t", 1)
            text, status = search(entries, set(flags.decode().split()), pattern)
            with open(os.path.join(folder, f"{n}.out"), "wb") as out:
                out.write(text)
            with open(os.path.join(folder, f"{n}.status"), "w") as out:
                out.write(str(status))


main()
