#!/usr/bin/env python3
"""Fails when a unit of src/ includes a header of a wing it may not use.

  check_wings.py SRC_DIR

The wings, from the bottom; each may use itself and the wings named after
it (docs/design.md, "The wings", says why).
"""
import os
import re
import sys

# A unit's wing is its folder; the units at the root of src/ are the run,
# except the entry, which may use every wing below the tools.
MAY_USE = {
    "base": set(),
    "numbers": {"base"},
    "input": {"base"},
    "index": {"base"},
    "lines": {"base", "numbers"},
    "report": {"base", "numbers", "index"},
    "run": {"base", "numbers", "input", "index", "lines", "report"},
    "threads": {"base", "numbers", "input", "index", "lines", "report", "run"},
    "entry": {"base", "numbers", "input", "index", "lines", "report", "run", "threads"},
    "tools": {"base", "numbers", "input", "index", "lines", "report", "run", "threads", "entry"},
    "programs": {"tools", "entry"},
}
ENTRY = {"blast_parser.h", "blast_parser.cpp"}


def wing_of(path):
    folder, name = os.path.split(path)
    if folder == "":
        return "entry" if name in ENTRY else "run"
    return folder.split("/")[0]


def main():
    src = sys.argv[1]
    bad = []
    for root, _, files in os.walk(src):
        for name in files:
            path = os.path.relpath(os.path.join(root, name), src)
            wing = wing_of(path)
            if wing not in MAY_USE:
                bad.append(f"{path}: in no wing")
                continue
            with open(os.path.join(src, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = re.match(r'#include "([^"]+)"', line)
                    if not m:
                        continue
                    header = m.group(1)
                    if not os.path.exists(os.path.join(src, header)):
                        bad.append(f"{path}:{number}: {header} is not named from src/")
                        continue
                    used = wing_of(header)
                    if used != wing and used not in MAY_USE[wing]:
                        bad.append(f"{path}:{number}: the {wing} wing may not use {header} ({used})")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
