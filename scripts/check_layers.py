#!/usr/bin/env python3
"""Fails when a source file includes a header from a higher floor, or when
modules include each other in a circle. Floors, lowest first; folders on one
floor do not include each other."""
import os
import re
import sys

FLOORS = [["core"], ["storage-sqlite", "formats"], ["books"], ["http"], ["modules"], ["server"]]
LEVEL = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def unit(path):
    """The folder a path belongs to: a floor, or modules/<name>."""
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "modules" else parts[0]


def main(src):
    faults = []
    module_edges = {}
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.relpath(os.path.join(root, name), src)
            here = unit(path)
            with open(os.path.join(root, name), encoding="utf-8") as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                there = unit(header)
                if there == here or there.split("/")[0] not in LEVEL:
                    continue
                a, b = LEVEL[here.split("/")[0]], LEVEL[there.split("/")[0]]
                if b > a or (b == a and here.split("/")[0] != "modules"):
                    faults.append(f"{path}: includes {header} ({there} is not below {here})")
                elif here.startswith("modules/") and there.startswith("modules/"):
                    module_edges.setdefault(here, {}).setdefault(there, path)
    # A circle among modules: depth-first search over the include edges.
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt, where in module_edges.get(node, {}).items():
            if state.get(nxt) == "open":
                circle = trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
                faults.append(f"modules include each other: {' -> '.join(circle)} (e.g. {where})")
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = "done"

    for node in sorted(module_edges):
        if node not in state:
            visit(node, [node])
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")))
