#!/usr/bin/env bash
# Checks the layout of the C++ files (check-format.sh), then builds and runs the whole test suite
# twice, optimised and then with AddressSanitizer and UndefinedBehaviorSanitizer, and last runs the fuzz targets (clang 14 with libFuzzer; that build
# holds only the targets and the libraries they link). Exits non-zero when any build or test fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh" || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
status=0

echo "=== format"
"$root/scripts/check-format.sh" || status=1

run_suite() {
  local name=$1; shift
  local dir="$root/build-$name"
  echo "=== $name: configure and build"
  mkdir -p "$dir"
  if ! cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"; echo "=== $name: configure FAILED"; return 1
  fi
  if ! cmake --build "$dir" -j "$jobs"; then
    echo "=== $name: build FAILED"; return 1
  fi
  echo "=== $name: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
  local rc=$?
  [[ $rc -eq 0 ]] && echo "=== $name: all tests passed" || echo "=== $name: tests FAILED"
  return $rc
}

run_suite release -DCMAKE_BUILD_TYPE=Release || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_SANITIZE=ON -DORVEL_BUILD_BENCHMARKS=OFF || status=1
run_suite fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 || status=1

if [[ $status -eq 0 ]]; then echo "ALL SUITES PASSED"; else echo "SOME SUITES FAILED"; fi
exit $status
