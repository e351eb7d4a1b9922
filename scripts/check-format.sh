#!/usr/bin/env bash
# Checks that every tracked C++ source and header is laid out as .clang-format says (clang-format
# 14, which setup-deps.sh installs); lists the files that are not and exits non-zero. To mend them:
#   git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
# The kernel bodies (*.inl) keep the layout of their lanes and are not checked.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

format=clang-format-14
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format not found (scripts/setup-deps.sh installs it)"; exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$format" --dry-run -Werror "${files[@]}" 2>/tmp/check-format.$$; then
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/check-format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/not formatted: /'
  rm -f /tmp/check-format.$$
  echo "check-format: FAILED"
  exit 1
fi
rm -f /tmp/check-format.$$
echo "check-format: ${#files[@]} files formatted"
