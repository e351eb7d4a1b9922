#!/usr/bin/env bash
# The main job: builds the project, starts the renderer stand-in and drives the renderer link
# against it, printing what the renderer received.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvel_renderer_standin orvel_link_demo >/dev/null

# A private shared-memory namespace keeps this run apart from any other renderer on the machine.
export ORVEL_SHM_NAMESPACE="orvelmain$$_"
log=$(mktemp)
"$build/peers/renderer/orvel_renderer_standin" --state 4 --sync-reply 0 --messages 2 >"$log" 2>&1 &
renderer=$!
trap 'kill $renderer 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 100); do grep -q listening "$log" && break; sleep 0.05; done

"$build/tools/orvel_link_demo"
wait $renderer || true
echo "--- renderer stand-in output"
cat "$log"
