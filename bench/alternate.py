#!/usr/bin/env python3
"""A/B of two programs by alternating runs: for each table, RUNS runs of
each, taking turns (A B, B A, ...), so that the VM's slow spells fall on
both alike; prints the median wall and CPU time of each and new / old.

  bench/alternate.py [--hyperfine] RUNS OLD NEW TABLE...

OLD and NEW are run as `PROGRAM TABLE`, output discarded (wrap a command
that needs more arguments in a script). With --hyperfine, each run is one
hyperfine run (`hyperfine -N -r 1`), which times it and its CPU: hyperfine's
own A/B runs all of one program's runs first, so that a slow spell of the
VM lands on one side. Repeat the whole A/B three times and judge by the
median of the three ratios.
"""
import json
import resource
import statistics
import subprocess
import sys
import tempfile
import time

USE_HYPERFINE = False


def timed_by_hyperfine(cmd, table):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["hyperfine", "-N", "-r", "1", "-w", "0", "--output=null", "--style=none",
                        "--export-json", out.name, f"{cmd} {table}"], stdout=subprocess.DEVNULL, check=True)
        result = json.load(open(out.name))["results"][0]
    return result["times"][0], result["user"] + result["system"]


def timed(cmd, table):
    if USE_HYPERFINE:
        return timed_by_hyperfine(cmd, table)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([cmd, table], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    return wall, cpu


def main():
    global USE_HYPERFINE
    args = sys.argv[1:]
    if args and args[0] == "--hyperfine":
        USE_HYPERFINE = True
        args = args[1:]
    runs, old, new, tables = int(args[0]), args[1], args[2], args[3:]
    for table in tables:
        walls = {old: [], new: []}
        cpus = {old: [], new: []}
        for cmd in (old, new):  # a warm-up each
            timed(cmd, table)
        for i in range(runs):
            for cmd in (old, new) if i % 2 == 0 else (new, old):
                wall, cpu = timed(cmd, table)
                walls[cmd].append(wall)
                cpus[cmd].append(cpu)
        wo, wn = statistics.median(walls[old]), statistics.median(walls[new])
        co, cn = statistics.median(cpus[old]), statistics.median(cpus[new])
        print(f"{table}: wall old {wo:.3f} new {wn:.3f} new/old {wn / wo:.3f} | "
              f"cpu old {co:.3f} new {cn:.3f} new/old {cn / co:.3f}", flush=True)


if __name__ == "__main__":
    main()
