#!/usr/bin/env python3
"""The man pages and the bash completion against the programs' own help.

    check_packaging.py ARKVUE-CLI ARKVUE MAN-FOLDER COMPLETION

Every paragraph of `--help` and of each `COMMAND --help` must be in the man
page, and the completion must offer every command and every option its usage
names. Exits 1 with the differences.
"""
import gzip
import os
import re
import subprocess
import sys


def run(*argv):
    env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
    return subprocess.run(argv, check=True, capture_output=True, text=True, env=env).stdout


def words(text):
    return " ".join(text.split())


def page_text(path):
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [l for l in f.read().split("\n") if not l.startswith(".")]
    text = "\n".join(lines)
    for roff, plain in (("\\-", "-"), ("\\&", ""), ("\\e", "\\")):
        text = text.replace(roff, plain)
    return words(text)


def main():
    cli, window, man, completion = sys.argv[1:5]
    problems = []

    def expect_in_page(program, texts, page):
        shown = page_text(os.path.join(man, page))
        for text in texts:
            for paragraph in text.strip().split("\n\n"):
                paragraph = re.sub(r"^usage: \S+ ", "", paragraph)
                if words(paragraph) not in shown:
                    problems.append(f"{page} lacks: {paragraph[:70]}")

    cli_help = run(cli, "--help")
    listed = re.findall(r"^  (\S+)\s+(.*)$", cli_help.split("Commands:\n", 1)[1].split("\n\n")[0], re.M)
    if not listed:
        problems.append("arkvue-cli --help lists no commands")
    command_help = {name: run(cli, name, "--help") for name, _ in listed}
    # The summary and synopsis are rewritten in the page; what follows the
    # command list is its description.
    description = cli_help.split("Commands:\n", 1)[1].split("\n\n", 1)[1]
    if not description.strip():
        problems.append("arkvue-cli --help has no description after its commands")
    expect_in_page(cli, [description] + [t.split("\n\n", 1)[1] for t in command_help.values()],
                   "arkvue-cli.1.gz")
    expect_in_page(window, [run(window, "--help").split("\n\n", 1)[1]], "arkvue.1.gz")

    script = open(completion, encoding="utf-8").read()
    offered = re.search(r'local commands="([^"]*)"', script).group(1).split()
    options = {}
    for names, opts in re.findall(r"^\s+([\w| ]+)\) options=\"([^\"]*)\"", script, re.M):
        for name in names.replace(" ", "").split("|"):
            options[name] = set(opts.split())
    for name, usage in listed:
        if name not in offered:
            problems.append(f"the completion does not offer {name}")
        for option in re.findall(r"(?<![\w-])(-{1,2}[a-zA-Z][\w-]*)", usage):
            if option not in options.get(name, set()):
                problems.append(f"the completion does not offer {option} for {name}")
    for name in offered:
        if name not in dict(listed):
            problems.append(f"the completion offers {name}, which arkvue-cli lacks")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
