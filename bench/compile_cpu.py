#!/usr/bin/env python3
"""Compiler CPU time of two configured build trees, file by file.

    bench/compile_cpu.py BEFORE_BUILD AFTER_BUILD [--every N] [--jobs J]

Compiles every Nth source file (default every 3rd, by path) with the exact
command of each tree, straight to the compiler (no cache), the two variants
of one file back to back, so both see the same load on a shared machine.
Prints the user+sys seconds per tree, split into libraries and tests, and the
ratio. The after tree must have built its precompiled headers already.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import tempfile


def commands(build):
    root = os.path.dirname(os.path.abspath(build))
    out = {}
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        path = os.path.relpath(entry["file"], root)
        if path.startswith("..") or path.startswith("build"):
            continue  # generated sources
        args = shlex.split(entry["command"])
        start = next(i for i, a in enumerate(args) if a.endswith(("c++", "g++")))
        out[path] = (entry["directory"], args[start:])
    return out


def cpu_seconds(directory, args, scratch):
    args = list(args)
    args[args.index("-o") + 1] = os.path.join(scratch, "out.o")
    if "-MF" in args:
        args[args.index("-MF") + 1] = os.path.join(scratch, "out.d")
    proc = subprocess.Popen(args, cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise RuntimeError("failed: " + " ".join(args))
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--every", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=3)
    opts = parser.parse_args()
    before, after = commands(opts.before), commands(opts.after)
    files = sorted(set(before) & set(after))[:: opts.every]

    def measure(indexed):
        i, path = indexed
        with tempfile.TemporaryDirectory() as scratch:
            order = [("before", before), ("after", after)]
            if i % 2:
                order.reverse()
            return path, {name: cpu_seconds(*tree[path], scratch) for name, tree in order}

    totals = {}
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        for path, seconds in pool.map(measure, enumerate(files)):
            kind = "tests" if path.startswith("tests/") else "libraries"
            print(f"{path:60} {seconds['before']:6.1f} {seconds['after']:6.1f}", flush=True)
            for name, value in seconds.items():
                totals[(kind, name)] = totals.get((kind, name), 0.0) + value
    for kind in ("libraries", "tests"):
        b, a = totals.get((kind, "before"), 0.0), totals.get((kind, "after"), 0.0)
        if b:
            print(f"{kind:10} before {b:7.0f} s  after {a:7.0f} s  after/before {a / b:.2f}")
    b = sum(v for (k, n), v in totals.items() if n == "before")
    a = sum(v for (k, n), v in totals.items() if n == "after")
    print(f"{'all':10} before {b:7.0f} s  after {a:7.0f} s  after/before {a / b:.2f}  ({len(files)} files)")


if __name__ == "__main__":
    main()
