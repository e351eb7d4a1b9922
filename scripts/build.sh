#!/usr/bin/env bash
# The main job's build step: configures SOURCE into BUILD (Release, Ninja) and builds the targets
# named (all without any), with the build's progress and the compiler's messages on the console.
# A step that fails prints its errors and says which step it was, and the script exits non-zero.
#   scripts/build.sh SOURCE BUILD [TARGET...]
# ORVEL_JOBS: the number of parallel build jobs (default: the number of cores).
set -uo pipefail

usage() {
  echo "usage: scripts/build.sh SOURCE BUILD [TARGET...]   (--help: this text)"
  echo "Configures SOURCE into BUILD (Release, Ninja) and builds the targets (all without any);"
  echo "a failing step shows its errors and its name. ORVEL_JOBS: parallel jobs (default: cores)."
}
if [[ ${1:-} == --help || ${1:-} == -h ]]; then usage; exit 0; fi
if [[ $# -lt 2 ]]; then usage >&2; exit 2; fi
source_dir=$1
build_dir=$2
shift 2
jobs=${ORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "ORVEL_JOBS=\"$jobs\" is not a whole number of jobs" >&2
  exit 2
fi

mkdir -p "$build_dir" || { echo "FAILED at step: configure (cannot make $build_dir)" >&2; exit 1; }
configure_log="$build_dir/configure.log"
echo "== Configuring $source_dir in $build_dir (output in $configure_log)"
if ! cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    >"$configure_log" 2>&1; then
  cat "$configure_log"
  echo "FAILED at step: configure (cmake -S $source_dir -B $build_dir); its output is above" >&2
  exit 1
fi

targets=()
for target in "$@"; do targets+=(--target "$target"); done
echo "== Building ($jobs jobs${*:+: $*})"
# Ninja writes the compiler's messages to stdout, so nothing is hidden here: they stay on the
# console, with the progress lines.
if ! cmake --build "$build_dir" -j "$jobs" "${targets[@]}"; then
  echo "FAILED at step: build (cmake --build $build_dir); the compiler's errors are above" >&2
  exit 1
fi
echo "== Built"
