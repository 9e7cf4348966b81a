"""Turns a seed file into a corpus folder, or replays it through a fuzz target.

    unpack_seeds.py SEEDS FOLDER
    unpack_seeds.py SEEDS --replay PROGRAM

A seed file has one seed a line, made of hexadecimal bytes and "quoted text" with C escapes, either
of which may be followed by *COUNT. An indented line continues the seed; # begins a comment line.
"""

import ast
import re
import subprocess
import sys
import tempfile
from pathlib import Path

TOKEN = re.compile(r'\s*(?:("(?:[^"\\]|\\.)*")|((?:[0-9A-Fa-f]{2})+))(?:\*(\d+))?\s*')


def line_bytes(line):
    while line:
        token = TOKEN.match(line) or sys.exit(f"not a seed: {line}")
        text, digits, count = token.groups()
        yield (ast.literal_eval("b" + text) if text else bytes.fromhex(digits)) * int(count or 1)
        line = line[token.end() :]


def unpack(seeds, folder):
    lines = [line for line in seeds.read_text().splitlines() if not line.lstrip().startswith("#")]
    joined = re.sub(r"\n[ \t]+", " ", "\n".join(lines))
    files = []
    for number, line in enumerate(filter(str.strip, joined.splitlines())):
        files.append(folder / f"seed-{number}")
        files[-1].write_bytes(b"".join(line_bytes(line)))
    return files or sys.exit(f"{seeds} has no seeds")


if sys.argv[2] == "--replay":
    with tempfile.TemporaryDirectory() as scratch:
        corpus = unpack(Path(sys.argv[1]), Path(scratch))
        sys.exit(subprocess.run([sys.argv[3], *corpus], cwd=scratch).returncode != 0)
unpack(Path(sys.argv[1]), Path(sys.argv[2]))
