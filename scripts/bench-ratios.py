#!/usr/bin/python3
"""Sets the core model's cases beside the other libraries' from one run of
bench_CoreModel (JSON output, with repetitions): for each group, the speed of
ours relative to each other library (their CPU time / ours; above 1 means ours
is faster), from the best and from the median round, and the heap held by each
decoded tree per byte of text."""

import json
import signal
import sys


def main(path):
    report = json.load(open(path))
    times = {}    # (group, library) -> {aggregate: cpu_time}
    trees = {}    # (group, library) -> tree_per_text
    labels = {}
    for bench in report.get("benchmarks", []):
        name = bench.get("run_name", bench["name"])
        aggregate = bench.get("aggregate_name", "")
        if "/" not in name:
            continue
        group, library = name.rsplit("/", 1)
        times.setdefault((group, library), {})[aggregate or "single"] = bench["cpu_time"]
        if "tree_per_text" in bench:
            trees[(group, library)] = bench["tree_per_text"]
        if bench.get("label"):
            labels[(group, library)] = bench["label"]
    groups = sorted({g for g, _ in times}, key=lambda g: (g.split("/")[0], g))
    print("\n== ours beside the others (their CPU time / ours; best and median round)")
    for group in groups:
        ours = times.get((group, "Quillmere"))
        if not ours:
            continue
        parts = []
        for (g, library), other in sorted(times.items()):
            if g != group or library == "Quillmere" or not library[0].isupper() and not library.startswith("Open"):
                continue
            if library.startswith("Quillmere"):
                continue
            best = other.get("best", other.get("single"))
            median = other.get("median", other.get("single"))
            ours_best = ours.get("best", ours.get("single"))
            ours_median = ours.get("median", ours.get("single"))
            if best and median and ours_best and ours_median:
                parts.append(f"{library} {best / ours_best:.2f}/{median / ours_median:.2f}")
        tree = trees.get((group, "Quillmere"))
        extra = f"  tree {tree:.2f}x text" if tree is not None else ""
        label = labels.get((group, "Quillmere"))
        extra += f"  path {label}" if label else ""
        print(f"{group:28} " + ", ".join(parts) + extra)
    for (group, library), tree in sorted(trees.items()):
        if library != "Quillmere":
            print(f"{group + '/' + library:40} tree {tree:.2f}x text")


if __name__ == "__main__":
    # Piped into head or less: a reader that leaves early ends the output, not an error.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main(sys.argv[1])
