#!/usr/bin/env python3
"""Prints the mesh kernel benchmark as ratios: every kernel build's bytes per second over its
physical anchor and over the plain scalar loop of the same formula, per working set; the half
conversions also over the plain F16C loop; vertex normals and tangents per grid and index order
over the scalar loop and over a memcpy of the bytes they touch.

Conversions report their ratios to the copy anchor and to the F16C loop themselves, and the
vertex kernels theirs to the scalar loop (counters vs_copy, vs_f16c and vs_scalar, timed call by
call in alternation with them); the table takes those, with repetitions their median, and falls
back to the separate runs for older results.
Otherwise, with repetitions each benchmark stands for its fastest repetition: on a machine shared with
other work that is the run least disturbed, and anchors and kernels are treated alike (--median
takes the medians instead). The goals close the table, checked on the build the machine
dispatches (recorded by the benchmark as dispatched_build), with the other builds beside it for
reference; the exit status is 1 when a goal is missed.

Usage: mu_ratio_table.py [--median] results.json
       (from orvel_mu_kernels_bench --benchmark_repetitions=N --benchmark_out=results.json)"""
import json
import statistics
import sys

# The anchor each kernel is held against: what its memory traffic physically resembles.
ANCHOR = {
    "SumWords32": "read", "AllNearEqual": "read", "BoundsFloat3": "read", "BoundsInt32": "read",
    "BoundsFloat": "read", "BoundsFloat2": "read", "BoundsFloat4": "read",
    "TransformPoints": "copy", "TransformDirections": "copy",
    "FlipXFloat3": "scale", "FlipXFloat4": "scale", "ScaleFloats": "scale",
    "NormalizeFloat3": "scale",
    "LerpFloats": "triad", "LerpNormals3": "triad", "LerpTangents4": "triad",
    # format conversions: one array read, one written
    "FloatToHalf": "copy", "HalfToFloat": "copy", "FloatToSnorm8": "copy",
    "Snorm8ToFloat": "copy", "FloatToUnorm8": "copy", "Unorm8ToFloat": "copy",
    "FloatToUnorm8Biased": "copy", "Unorm8BiasedToFloat": "copy", "FloatToSnorm16": "copy",
    "Snorm16ToFloat": "copy", "FloatToUnorm16": "copy", "Unorm16ToFloat": "copy",
    "FloatToSnorm24": "copy", "Snorm24ToFloat": "copy", "FloatToSnorm32": "copy",
    "Snorm32ToFloat": "copy",
}
MESH_KERNELS = ("Normals", "Tangents")
MESH_VARIANTS = ("sse4", "avx", "avx512", "wrapper", "scalar")


def size_label(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"


def dispatched_build(context, builds):
    """The build the dispatch entries ran on the measuring machine: recorded by the benchmark, or
    for older results the widest build measured (the processor supports every build it ran, and
    the dispatcher picks the widest it supports)."""
    recorded = context.get("dispatched_build")
    if recorded in builds:
        return recorded
    return builds[-1] if builds else None


def main(path, use_median):
    with open(path) as f:
        results = json.load(f)
    runs = results["benchmarks"]
    speed, medians, paired = {}, {}, {}
    for run in runs:
        if "bytes_per_second" not in run:
            continue
        parts = (run["run_name"] if "run_name" in run else run["name"]).split("/")
        if parts[0] in MESH_KERNELS:  # kernel/variant/order/gridN
            key = (parts[0], parts[1], parts[2] + "/" + parts[3])
        else:
            key = (parts[0], parts[1], int(parts[2]))
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[key] = run["bytes_per_second"]
        else:
            speed[key] = max(speed.get(key, 0), run["bytes_per_second"])
            for counter in ("vs_copy", "vs_f16c", "vs_scalar"):
                if counter in run:
                    paired.setdefault((counter,) + key, []).append(run[counter])
    if use_median:
        speed.update(medians)
    paired = {k: statistics.median(v) for k, v in paired.items()}

    def ratio(kernel, build, s, anchor_key, counter):
        if (counter, kernel, build, s) in paired:
            return paired[(counter, kernel, build, s)]
        return over(speed.get((kernel, build, s)), speed.get(anchor_key))
    sizes = sorted({k[2] for k in speed if isinstance(k[2], int)})
    builds = [b for b in ("sse4", "avx", "avx512") if any(k[1] == b for k in speed)]
    dispatched = dispatched_build(results.get("context", {}), builds)
    print(f"dispatched build: {dispatched or '-'} (marked *; the goals are checked on it, the other "
          "builds are shown for reference)")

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
                r = speed.get((kernel, "scalar", s))
                a = ratio(kernel, build, s, ("anchor", anchor, s), "vs_copy")
                cells.append(f"{a:>12.2f}" if a else f"{'-':>12}")
                cells.append(f"{v / r:>7.2f}" if v and r else f"{'-':>7}")
            print(f"{kernel:<20}{mark(build, dispatched):<8}{anchor:<7}" + "".join(cells))

    print()
    print("Half conversions over the plain F16C loop")
    for kernel in ("FloatToHalf", "HalfToFloat"):
        for build in builds:
            cells = []
            for s in sizes:
                f = ratio(kernel, build, s, (kernel, "f16c", s), "vs_f16c")
                cells.append(f"{f:>12.2f}" if f else f"{'-':>12}")
            print(f"{kernel:<20}{mark(build, dispatched):<8}{'f16c':<7}" + "".join(cells))

    meshes = sorted({k[2] for k in speed if isinstance(k[2], str)})
    if meshes:
        print()
        print("Vertex normals and tangents (ratios over the scalar loop / over memcpy of the "
              "bytes touched)")
        print(f"{'kernel':<10}{'mesh':<22}" +
              "".join(f"{mark(v, dispatched):>15}" for v in MESH_VARIANTS))
        for kernel in MESH_KERNELS:
            for mesh in meshes:
                r = speed.get((kernel, "scalar", mesh))
                m = speed.get((kernel, "memcpy", mesh))
                cells = []
                for variant in MESH_VARIANTS:
                    v = speed.get((kernel, variant, mesh))
                    s = paired.get(("vs_scalar", kernel, variant, mesh), over(v, r))
                    cells.append(f"{s:>8.2f} /{v / m:>5.2f}" if v and s and m else f"{'-':>15}")
                print(f"{kernel:<10}{mesh:<22}" + "".join(cells))
    return print_goals(speed, ratio, paired, sizes, builds, meshes, dispatched)


def mark(build, dispatched):
    return build + "*" if build == dispatched else build


def over(v, w):
    return v / w if v and w else None


def print_goals(speed, ratio, paired, sizes, builds, meshes, dispatched):
    """Each goal checked on the dispatched build, the other builds' ratios beside it; 1 when a goal
    is missed, so that a script can act on the result."""
    rows = []  # (name, goal, builds the goal applies to, ratio of a build)
    for kernel, goal in (("Normals", 1.2), ("Tangents", 2.0)):
        for mesh in meshes:
            if mesh.endswith("grid1001"):
                rows.append((f"{kernel} {mesh} over scalar", goal, builds,
                             lambda b, kernel=kernel, mesh=mesh: paired.get(
                                 ("vs_scalar", kernel, b, mesh),
                                 over(speed.get((kernel, b, mesh)),
                                      speed.get((kernel, "scalar", mesh))))))
    for s in (x for x in sizes if x in (16 << 20, 256 << 20)):
        for kernel, anchor in ANCHOR.items():
            if anchor == "copy" and not kernel.startswith("Transform"):
                rows.append((f"{kernel} {size_label(s)} over copy", 0.8, builds,
                             lambda b, kernel=kernel, s=s: ratio(
                                 kernel, b, s, ("anchor", "copy", s), "vs_copy")))
    for s in sizes:
        for kernel in ("FloatToHalf", "HalfToFloat"):
            # The hardware half conversions exist in the AVX-512 build only.
            rows.append((f"{kernel} {size_label(s)} over f16c", 0.9, ["avx512"],
                         lambda b, kernel=kernel, s=s: ratio(
                             kernel, b, s, (kernel, "f16c", s), "vs_f16c")))
    checked, shown = [], []
    for name, goal, applies, ratio_of in rows:
        others = [(b, r) for b in builds if b != dispatched for r in [ratio_of(b)] if r is not None]
        own = ratio_of(dispatched) if dispatched in applies else None
        if own is not None:
            checked.append((name, goal, own, others))
        elif others and any(b in applies for b, _ in others):
            shown.append((name, goal, others))
    if not checked and not shown:
        return 0
    missed = sum(own < goal for _, goal, own, _ in checked)
    print()
    print(f"Goals on the dispatched build {dispatched} ({len(checked) - missed} of {len(checked)} "
          "met; other builds for reference)")
    for name, goal, own, others in checked:
        verdict = "met" if own >= goal else "MISSED"
        reference = "  ".join(f"{b} {r:.2f}" for b, r in others)
        print(f"{name:<40}{own:>6.2f} goal {goal:<4} {verdict:<7} {reference}")
    for name, goal, others in shown:
        reference = "  ".join(f"{b} {r:.2f}" for b, r in others)
        print(f"{name:<40}{'-':>6} goal {goal:<4} {'n/a':<7} {reference}")
    return 1 if missed else 0


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--median"]
    if len(args) != 1:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(args[0], "--median" in sys.argv[1:]))
