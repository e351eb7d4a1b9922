#!/usr/bin/env python3
"""Prints the mesh kernel benchmark as ratios: every kernel build's bytes per second over its
physical anchor and over the plain scalar loop of the same formula, per working set.

Usage: mu_ratio_table.py results.json  (from orvel_mu_kernels_bench --benchmark_out=results.json)"""
import json
import sys

# The anchor each kernel is held against: what its memory traffic physically resembles.
ANCHOR = {
    "SumWords32": "read", "AllNearEqual": "read", "BoundsFloat3": "read", "BoundsInt32": "read",
    "BoundsFloat": "read", "BoundsFloat2": "read", "BoundsFloat4": "read",
    "TransformPoints": "copy", "TransformDirections": "copy",
    "FlipXFloat3": "scale", "FlipXFloat4": "scale", "ScaleFloats": "scale",
    "NormalizeFloat3": "scale",
    "LerpFloats": "triad", "LerpNormals3": "triad", "LerpTangents4": "triad",
}


def size_label(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    # With repetitions, the median of each benchmark stands for it; otherwise its single run.
    speed, medians = {}, {}
    for run in runs:
        if "bytes_per_second" not in run:
            continue
        kernel, build, size = run["run_name"].split("/")[:3] if "run_name" in run else \
            run["name"].split("/")[:3]
        key = (kernel, build, int(size))
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[key] = run["bytes_per_second"]
        else:
            speed[key] = run["bytes_per_second"]
    speed.update(medians)
    sizes = sorted({k[2] for k in speed})
    builds = [b for b in ("sse4", "avx", "avx512") if any(k[1] == b for k in speed)]

    print("Anchors (GB/s): " + "  ".join(
        f"{a} " + "/".join(f"{speed.get(('anchor', a, s), 0) / 1e9:.1f}" for s in sizes)
        for a in ("read", "memcpy", "copy", "scale", "triad")))
    print(f"sizes: {', '.join(size_label(s) for s in sizes)}")
    header = f"{'kernel':<20}{'build':<8}{'anchor':<7}" + "".join(
        f"{size_label(s) + ' anc':>12}{'scal':>7}" for s in sizes)
    print(header)
    print("-" * len(header))
    for kernel, anchor in ANCHOR.items():
        for build in builds:
            cells = []
            for s in sizes:
                v = speed.get((kernel, build, s))
                a = speed.get(("anchor", anchor, s))
                r = speed.get((kernel, "scalar", s))
                cells.append(f"{v / a:>12.2f}" if v and a else f"{'-':>12}")
                cells.append(f"{v / r:>7.2f}" if v and r else f"{'-':>7}")
            print(f"{kernel:<20}{build:<8}{anchor:<7}" + "".join(cells))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
