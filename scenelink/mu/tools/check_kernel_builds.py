#!/usr/bin/env python3
"""Checks the built kernel objects: every global symbol of an instruction-set build lies in that
build's own namespace (so the linker cannot pick one build's inline or template code for
another), and no object uses instructions beyond its build (baseline objects no AVX at all, the
SSE4 build no VEX encoding, the AVX build no AVX2, FMA, F16C or AVX-512)."""
import re
import subprocess
import sys

# Instructions that must not appear, by build. VEX-encoded instructions start with 'v'.
AVX2_OR_LATER = re.compile(
    r"\b(vfn?m(add|sub)\w*|vcvtph2ps|vcvtps2ph|vpbroadcast\w*|vbroadcasti128|vperm2i128|"
    r"vinserti128|vextracti128|vpermd|vpermq|vpermps|vpermpd|vpmaskmov\w*|vp?gather\w*|"
    r"vps[lr]lv\w*|vpsrav\w*|vpblendd)\b")
# 256-bit integer work is AVX2; the float permutes and vptest spelled with "vp" are AVX.
YMM_INTEGER = re.compile(r"\bvp(?!ermilp[sd]\s|erm2f128\s|test\s)\w+\s.*%ymm")
FORBIDDEN = {
    "baseline": [re.compile(r"%[yz]mm"), re.compile(r"\bv(add|mul|sub|mov|xor|and|cvt|sqrt|rcp|p)\w*\s")],
    "sse4": [re.compile(r"%[yz]mm"), re.compile(r"\bv(add|mul|sub|mov|xor|and|cvt|sqrt|rcp|p)\w*\s")],
    "avx": [re.compile(r"%zmm"), re.compile(r"%k[0-7]"), AVX2_OR_LATER, YMM_INTEGER],
    "avx512": [],
}
GLOBAL_TYPES = set("TWVDBRGSu")
# The unwinder's pointer to the C++ personality routine: the same data in every object that has
# unwinding code (the sanitizer build adds some), never code of a build.
SHARED_DATA = ("DW.ref.__gxx_personality_v0",)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def check(build, objects):
    problems = []
    for obj in objects:
        if build != "baseline":
            # Mangled names: mu::simd::<build>:: nested name, also for local statics and guards.
            own = re.compile(rf"_Z(GV|TH|TW)?Z?N[KVRO]*2mu4simd{len(build)}{build}")
            for line in run("nm", "--defined-only", obj).splitlines():
                parts = line.split(None, 2)
                if (len(parts) == 3 and parts[1] in GLOBAL_TYPES and not own.match(parts[2])
                        and parts[2] not in SHARED_DATA):
                    name = run("c++filt", parts[2]).strip()
                    problems.append(f"{obj}: global symbol outside mu::simd::{build}: {name}")
        for line in run("objdump", "-d", "--no-show-raw-insn", obj).splitlines():
            text = line.split("\t", 1)[-1]
            for pattern in FORBIDDEN[build]:
                if pattern.search(text):
                    problems.append(f"{obj}: instruction beyond the {build} build: {text.strip()}")
                    break
    return problems


def main(argv):
    groups, current = {}, None
    it = iter(argv)
    for arg in it:
        if arg == "--build":
            current = next(it)
            groups.setdefault(current, [])
        else:
            groups[current] += [obj for obj in arg.split(";") if obj]  # CMake object lists
    problems = []
    for build, objects in groups.items():
        if not objects:
            problems.append(f"no objects given for {build}")
        problems += check(build, objects)
    for p in problems:
        print(p)
    print(f"checked {sum(len(o) for o in groups.values())} objects: "
          f"{'OK' if not problems else str(len(problems)) + ' problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
