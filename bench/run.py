#!/usr/bin/env python3
"""Benchmark pairhits against the way users do the job today (gawk) and
against the floor of reading the file (wc -l), on generated tables of four
layouts at about 2 M lines and at 8 times that size (the 8x tables take
1.3 GB each: they are for this benchmark only, never for CI).

  python3 bench/run.py [--runs N] [--sizes 1,8] [--layouts interleaved,split,reads,shuffled] [--no-gawk]

Needs build/pairhits and build/gen_tables (the README's build command), gawk
and GNU time (Debian packages gawk and time). Tables are generated once into bench/out/ and reused. Prints one table:
median wall time over the runs, throughput, peak resident memory, and the
ratios to gawk measured in the same run. Exits non-zero if gawk's report
differs from pairhits's on any table. With --no-gawk (gawk takes minutes
a table at 8x), pairhits's reports are compared with each other and the
ratios are to `pairhits -t 1`.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
SAMPLE = os.path.join(ROOT, "tests", "data", "blastn_pairs.outfmt6.tsv")
COPIES_1X = 321  # 321 copies of the sample's 1,423 read names: 2.06 M lines


def run_once(argv, stdout_path):
    """Wall time in seconds and peak resident memory in bytes of one run.

    The peak comes from GNU time: a child forked from this Python process
    would count Python's own pages in its getrusage maximum.
    """
    peak_path = stdout_path + ".peak"
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_path] + argv, stdout=out,
                                env=dict(os.environ, LC_ALL="C")).returncode
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    with open(peak_path) as f:
        return wall, int(f.read().split()[-1]) * 1024


def table_path(layout, size):
    path = os.path.join(OUT, f"{layout}.{size}x.tsv")
    if not os.path.exists(path):
        print(f"generating {path}", file=sys.stderr)
        tmp = path + ".part"
        with open(tmp, "wb") as f:
            subprocess.run([os.path.join(ROOT, "build", "gen_tables"), SAMPLE, str(COPIES_1X * size), layout],
                           stdout=f, check=True)
        os.rename(tmp, path)
    return path


def count_lines(path):
    lines = 0
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 24), b""):
            lines += chunk.count(b"\n")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="1,8")
    parser.add_argument("--layouts", default="interleaved,split,reads,shuffled")
    parser.add_argument("--no-gawk", action="store_true")
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)

    with open(SAMPLE, "rb") as f:
        sample_names = {line.split(b"\t", 1)[0][:-2] for line in f if line.strip()}

    pairhits = os.path.join(ROOT, "build", "pairhits")
    tools = {
        "pairhits -t 1": lambda t: [pairhits, "-t", "1", t],
        "pairhits -t 2": lambda t: [pairhits, "-t", "2", t],
        "gawk": lambda t: ["gawk", "-f", os.path.join(ROOT, "bench", "baseline.awk"), t],
        "wc -l": lambda t: ["wc", "-l", t],
    }
    base = "pairhits -t 1" if args.no_gawk else "gawk"
    if args.no_gawk:
        del tools["gawk"]
    rows = []
    per_unit = {}
    mismatch = False
    # Rounds outermost: each round runs every tool on every table, so that a
    # slow spell of the machine falls on all sizes and layouts alike rather
    # than on whichever was measured during it (the 8x/1x ratios compare
    # runs minutes apart otherwise).
    tables = [(size, layout) for size in [int(s) for s in args.sizes.split(",")]
              for layout in args.layouts.split(",")]
    facts = {}
    for size, layout in tables:
        table = table_path(layout, size)
        facts[(size, layout)] = (table, os.path.getsize(table) / 1e6, count_lines(table),
                                 len(sample_names) * COPIES_1X * size)
    walls = {key: {tool: [] for tool in tools} for key in tables}
    peaks = {key: {tool: [] for tool in tools} for key in tables}
    same = {key: {} for key in tables}
    for round_number in range(args.runs):
        for key in tables:
            table = facts[key][0]
            for tool, argv in tools.items():
                out_path = os.path.join(OUT, f"report.{tool.replace(' ', '')}.txt")
                wall, peak = run_once(argv(table), out_path)
                walls[key][tool].append(wall)
                peaks[key][tool].append(peak)
            if round_number == 0:  # every run of a tool writes the same report
                base_report = os.path.join(OUT, f"report.{base.replace(' ', '')}.txt")
                same[key] = {tool: filecmp.cmp(os.path.join(OUT, f"report.{tool.replace(' ', '')}.txt"),
                                               base_report, shallow=False)
                             for tool in tools if tool.startswith("pairhits")}
                mismatch = mismatch or not all(same[key].values())
        print(f"done: round {round_number + 1} of {args.runs}", file=sys.stderr)
    for key in tables:
        size, layout = key
        _, megabytes, lines, names = facts[key]
        results = {tool: (statistics.median(walls[key][tool]), max(peaks[key][tool])) for tool in tools}
        base_wall, base_peak = results[base]
        for tool, (wall, peak) in results.items():
            rows.append([layout, f"{size}x", tool, f"{wall:.3f}", f"{megabytes / wall:.0f}",
                         f"{lines / wall / 1e6:.2f}", f"{peak / 2**20:.0f}",
                         f"{wall / base_wall:.3f}", f"{peak / base_peak:.3f}",
                         "" if tool == "wc -l" else ("yes" if same[key].get(tool, True) else "NO")])
        for tool in ("pairhits -t 1", "pairhits -t 2"):
            wall, peak = results[tool]
            per_unit[(tool, layout, size)] = (wall / lines * 1e9, peak / names)

    short = "t1" if args.no_gawk else "gawk"
    header = ["layout", "size", "tool", "median s", "MB/s", "Mlines/s", "peak MiB", f"time/{short}", f"mem/{short}",
              "same report"]
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")

    # Cost per line at the largest size against the smallest, and against
    # the interleaved table of the same size.
    sizes = sorted({s for _, _, s in per_unit})
    if len(sizes) > 1:
        small, big = sizes[0], sizes[-1]
        print()
        print(f"| tool | layout | ns/line {small}x | ns/line {big}x | {big}x/{small}x | {big}x/interleaved "
              f"| bytes/name {small}x | bytes/name {big}x | ratio |")
        print("|---|---|---|---|---|---|---|---|---|")
        for tool in ("pairhits -t 1", "pairhits -t 2"):
            for layout in args.layouts.split(","):
                t1, m1 = per_unit[(tool, layout, small)]
                t8, m8 = per_unit[(tool, layout, big)]
                inter = per_unit.get((tool, "interleaved", big))
                apart = f"{t8 / inter[0]:.2f}" if inter else ""
                print(f"| {tool} | {layout} | {t1:.0f} | {t8:.0f} | {t8 / t1:.2f} | {apart} | {m1:.0f} | {m8:.0f} "
                      f"| {m8 / m1:.2f} |")
    if mismatch:
        print(f"ERROR: a report differs from {base}'s", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
