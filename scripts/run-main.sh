#!/usr/bin/env bash
# The main job: builds the project and runs the plug-in module inside the host stand-in
# (orvel_host_runner) on a copy of the sample scene, against a stand-in installation of the
# renderer in a temporary folder: the panel opened, the sync started, the lights and the scene
# cameras sent, the scene exported through the scene saver, the module ended. Then it prints
# what the renderer received and lists the archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvel_launcher_standin orvel_host_runner \
  orvel_sync >/dev/null

work=$(mktemp -d)
installation="$work/Orvel Render"
record="$installation/launcher_record.json"
# The renderer stand-in would otherwise stay up for its whole lifetime after the run.
cleanup() {
  if [[ -f "$record" ]]; then
    kill "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$record")" \
      2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Everything the run touches stays in the temporary folder: the key store with the uninstall
# entry and the first-run flags, the per-user folders (log file, client identifier, timing
# files), the shared-memory blocks and the process list the launcher looks at.
export ORVEL_REGISTRY_DIR="$work/registry"
export XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config"
export ORVEL_SHM_NAMESPACE="orvelmain$$_"
export ORVEL_PROCESS_SCOPE="orvelmain$$"

# The installation: the launcher stand-in (which runs the renderer stand-in) as
# "orvel_launcher.exe", "config.ini" with the version, and "DisplayIcon" pointing into it.
"$build/peers/launcher/orvel_launcher.exe" --install "$installation" --version 2.7.0.0
mkdir -p "$work/projects"
scene="$work/projects/Sample scene.c4d"
archive="$work/projects/Sample scene.orvela"
cp "$root/host/samples/sample_scene.c4d" "$scene"

# The panel's buttons: 10001 start, 10005 lights, 10004 scene cameras.
panel=1055557
"$build/host/orvel_host_runner" "$build/source/shell/orvel_sync.so" --scene "$scene" \
  --command "$panel" --press "$panel:10001" --press "$panel:10005" --press "$panel:10004" \
  --save "$archive" --pump-ms 100

echo "--- the renderer received:"
python3 - "$record" <<'EOF'
import json, sys
for message in json.load(open(sys.argv[1]))["received"]:
    line = f"  command {message['command']}"
    if message["text"]:
        line += f" \"{message['text']}\""
    if message["problem"]:
        line += f" MALFORMED: {message['problem']}"
    print(line)
EOF
echo "--- the archive $(basename "$archive"):"
unzip -l "$archive"
