#!/usr/bin/env python3
"""Writes a program's man page from its own help texts, so the two never differ.

    make_man.py PROGRAM SECTION-TITLE OUT      (OUT ending in .gz is compressed)

PROGRAM --help gives the synopsis and the description. A "Commands:" block in
it lists commands ("  NAME  USAGE"); each gets a section from PROGRAM NAME --help.
"""
import gzip
import os
import re
import subprocess
import sys


def run(*argv):
    # The help never depends on the user's language or a display.
    env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
    return subprocess.run(argv, check=True, capture_output=True, text=True, env=env).stdout


def roff(text):
    """Plain text as roff lines: backslashes, hyphens and leading dots escaped."""
    out = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        out.append(line if line.strip() else ".PP")
    return "\n".join(out)


def main():
    program, title, out = sys.argv[1:4]
    name = os.path.basename(program)
    if name.endswith(".exe"):
        name = name[:-4]
    help_text = run(program, "--help")
    summary, _, rest = help_text.partition("\n\n")
    usage_block, _, rest = rest.partition("\n\n")
    commands, _, closing = rest.partition("\n\n") if rest.startswith("Commands:") else ("", "", rest)

    page = [
        f'.TH {name.upper()} 1 "" "{name}" "{title}"',
        ".SH NAME",
        roff(f"{name} - " + summary.split(": ", 1)[-1].rstrip(".")),
        ".SH SYNOPSIS",
        ".nf",
        roff(usage_block.replace("usage: ", "", 1)),
        ".fi",
        ".SH DESCRIPTION",
        roff(closing),
    ]
    listed = re.findall(r"^  (\S+)\s+(.*)$", commands, re.M)
    if listed:
        page.append(".SH COMMANDS")
        for command, usage in listed:
            detail = run(program, command, "--help")
            text = detail.split("\n\n", 1)[1] if "\n\n" in detail else ""
            page += [".TP", roff(f"{command} {usage}"), roff(text)]
    data = ("\n".join(page) + "\n").encode("utf-8")
    if out.endswith(".gz"):
        # No name or time in the header: the same help gives the same bytes.
        with open(out, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0) as z:
            z.write(data)
    else:
        with open(out, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
