"""Turns a seed file into a corpus folder, or replays it through a fuzz target.

    unpack_seeds.py SEEDS FOLDER
    unpack_seeds.py SEEDS --replay PROGRAM [PROCESSES]

A replay in several processes gives each a share of the seeds, in their order, and a working folder
of its own.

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


def replay(seeds, program, processes):
    if Path(program).exists():
        program = str(Path(program).resolve())  # The runs have folders of their own.
    with tempfile.TemporaryDirectory() as scratch:
        corpus = unpack(seeds, Path(scratch))
        runs = []
        for share in range(min(processes, len(corpus))):
            folder = Path(scratch) / f"run-{share}"
            folder.mkdir()
            runs.append(subprocess.Popen([program, *corpus[share::processes]], cwd=folder))
        return all([run.wait() == 0 for run in runs])


if sys.argv[2] == "--replay":
    sys.exit(not replay(Path(sys.argv[1]), sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 1))
unpack(Path(sys.argv[1]), Path(sys.argv[2]))
