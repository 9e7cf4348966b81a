"""Holds the public headers, the shared library and the order of the folders against each other."""

import re
import subprocess
import sys
from pathlib import Path

FOLDERS = "support link transactions emv cardholder admin provisioning gateway".split()


def declared_names(header):
    text = re.sub(r"/\*.*?\*/|^#.*?$", "", header.read_text(), flags=re.S | re.M)
    return set(re.findall(r"NVK_API\b[^;(\[]*?(\w+)\s*[;(\[]", text))


def header_problems(root, headers):
    umbrella = (root / "include/NorvikSDK.h").read_text()
    for header in headers:
        if header.parent.name == "norvik" and f'"norvik/{header.name}"' not in umbrella:
            yield f"NorvikSDK.h does not include {header.name}"
        strict_c = ["cc", "-std=c99", "-pedantic-errors", "-Wall", "-Wstrict-prototypes", "-Werror"]
        source = f'#include "{header}"\nint unit;\n'
        if subprocess.run([*strict_c, "-fsyntax-only", "-xc", "-"], input=source, text=True).returncode:
            yield f"{header.name} does not compile alone as C99"


def export_problems(library, headers):
    listing = subprocess.check_output(["nm", "-D", "--defined-only", library], text=True)
    exported = {line.split()[-1] for line in listing.splitlines()}
    declared = set().union(*map(declared_names, headers))
    yield from (f"{name} is declared but not exported" for name in sorted(declared - exported))
    yield from (f"{name} is exported but not declared" for name in sorted(exported - declared))


def layer_problems(root):
    for position, folder in enumerate(FOLDERS):
        barred = {*FOLDERS[position + 1 :], "simulator", "tests"}
        for source in [*(root / folder).rglob("*.h"), *(root / folder).rglob("*.cpp")]:
            for used in barred.intersection(re.findall(r'#include "(\w+)/', source.read_text())):
                yield f"{source.relative_to(root)} includes a header of {used}/"


def main(root, library):
    headers = sorted((root / "include").rglob("*.h"))
    problems = [*header_problems(root, headers), *export_problems(library, headers), *layer_problems(root)]
    return "\n".join(problems) or 0


sys.exit(main(Path(sys.argv[1]), sys.argv[2]))
