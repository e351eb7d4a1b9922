#!/usr/bin/env bash
# The main job: sets up what the build needs, builds the project, makes a stand-in installation
# of the renderer and runs the plug-in module inside the host stand-in (orvel_host_runner) on a
# copy of the sample scene against it: the panel opened, the sync started (the renderer started
# through its launcher, the models sent), the lights and the scene cameras sent, the scene
# exported through the scene saver, the module ended; then what the renderer received and the
# archive's entries, and a summary.
#
#   scripts/run-main.sh [--verbose]
#
# ORVEL_BUILD_DIR: an existing build tree to run from; set-up and build are skipped.
# ORVEL_JOBS: the number of parallel build jobs (default: the number of cores).
# Everything the run writes (archives, the scene copy, the logs, the stand-in installation, the
# key store and per-user folders) is in one folder of the build tree, "main-job", which the next
# run replaces.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'TEXT'
usage: scripts/run-main.sh [--verbose] [--help]

Sets up what the build needs (scripts/setup-deps.sh: Debian packages, with sudo when not root),
builds the project into build-release/, makes a stand-in installation of Orvel Render and runs
the plug-in module inside the host stand-in on a copy of host/samples/sample_scene.c4d, each
stage under its own heading: the panel opened, the sync started, the lights and the scene
cameras sent, the scene exported as an archive, the module ended. It ends with a summary of what
was synced and the paths of what it wrote.
  --verbose   also show what the host stand-in did, each message the renderer received and
              what the renderer's stand-in said
  --help      this text; runs nothing
Settings:
  ORVEL_BUILD_DIR=DIR   run from this existing build tree; no set-up, no build
  ORVEL_JOBS=N          parallel build jobs (default: the number of cores)
Everything a run writes stays in DIR/main-job (build-release/main-job), replaced by the next run.
TEXT
}
verbose=()
for arg in "$@"; do
  case $arg in
    --verbose) verbose=(--verbose) ;;
    --help | -h) usage; exit 0 ;;
    *) echo "unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done

stage() { printf '\n#### %s\n' "$*"; }
fail() {
  echo "main job FAILED at: $*" >&2
  [[ -n ${out:-} ]] && echo "  outputs so far: $out" >&2
  [[ -f ${connector_log:-} ]] && echo "  connector log: $connector_log" >&2
  exit 1
}

programs=(orvel_launcher_standin orvel_host_runner orvel_sync)
if [[ -n ${ORVEL_BUILD_DIR:-} ]]; then
  build=$(realpath -e "$ORVEL_BUILD_DIR" 2>/dev/null) || fail "ORVEL_BUILD_DIR=$ORVEL_BUILD_DIR is no folder"
  stage "Using the build tree $build (ORVEL_BUILD_DIR: no set-up, no build)"
else
  build="$root/build-release"
  stage "Setting up what the build needs (scripts/setup-deps.sh)"
  "$root/scripts/setup-deps.sh" || fail "set-up (scripts/setup-deps.sh)"
  echo "  done"
  stage "Building into $build"
  "$root/scripts/build.sh" "$root" "$build" "${programs[@]}" || fail "build"
fi
launcher="$build/peers/launcher/orvel_launcher.exe"
runner="$build/host/orvel_host_runner"
module="$build/source/shell/orvel_sync.so"
for program in "$launcher" "$runner" "$module"; do
  [[ -f $program ]] || fail "finding $program in the build tree"
done

out="$build/main-job"
rm -rf "$out" && mkdir -p "$out/projects" || fail "making the output folder $out"
# Everything the run touches stays in the output folder: the key store with the uninstall
# entry, the per-user folders (the connector log, the client identifier), the names of the
# shared-memory blocks (removed by the end) and the process list the launcher looks at.
export ORVEL_REGISTRY_DIR="$out/registry"
export XDG_DATA_HOME="$out/data"
export XDG_CONFIG_HOME="$out/config"
export ORVEL_SHM_NAMESPACE="orvelmain$$_"
export ORVEL_PROCESS_SCOPE="orvelmain$$"
# The module's named marker (a file in the runtime folder, named after the namespace) and any
# temporary file: otherwise each run would leave one more marker in the user's runtime folder.
export XDG_RUNTIME_DIR="$out/runtime"
export TMPDIR="$out/tmp"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$TMPDIR" || fail "making the output folder $out"
connector_log="$XDG_DATA_HOME/orvel_quarn/Saved/Logs/dcc_orvelplugin.log"
installation="$out/Orvel Render"
echo "  outputs: $out (replaced by the next run)"

stage "1/3 Installing the renderer (stand-in)"
"$launcher" --install "$installation" --version 2.7.0.0 | sed 's/^/  /'
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "installing the renderer stand-in"
record="$installation/launcher_record.json"
# The renderer stand-in ends with the process that started it; should it not, it goes here.
stop_renderer() {
  [[ -f $record ]] && kill "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' \
    "$record")" 2>/dev/null
  return 0
}
trap stop_renderer EXIT

scene="$out/projects/Sample scene.c4d"
archive="$out/projects/Sample scene.orvela"
cp "$root/host/samples/sample_scene.c4d" "$scene" || fail "copying the sample document"
stage "2/3 The plug-in module in the host stand-in, on a copy of the sample document"
echo "  module: $module"
echo "  scene:  $scene"
# The panel (command 1055557) and its buttons: 10001 start the sync, 10005 send the lights,
# 10004 send the scene cameras; then the scene saver.
panel=1055557
"$runner" "$module" --scene "$scene" "${verbose[@]}" \
  --stage "Opening the panel" --command "$panel" \
  --stage "Starting the sync: the renderer started through its launcher, the models sent" \
  --press "$panel:10001" \
  --stage "Sending the lights" --press "$panel:10005" \
  --stage "Sending the scene cameras" --press "$panel:10004" \
  --stage "Exporting the archive through the scene saver" --save "$archive" --pump-ms 100 ||
  fail "the plug-in module in the host stand-in"

stage "3/3 What the renderer received and what the archive holds"
python3 - "$record" "$archive" "${#verbose[@]}" >"$out/summary.txt" <<'PYTHON' ||
import json, re, sys, zipfile
record, archive, verbose = sys.argv[1], sys.argv[2], sys.argv[3] != "0"
received = json.load(open(record))["received"]
synced = {"meshes": 0, "instances": 0, "materials": 0, "lights": 0, "cameras": 0}
print("  Orvel Render received %d messages:" % len(received))
for message in received:
    text = message.get("description", str(message["command"]))
    name = text.split(" ")[0]
    if verbose or message["problem"]:
        print("    " + text)
    else:
        print("    " + name + (" MALFORMED: " + message["problem"] if message["problem"] else ""))
    scene = re.search(r"scene: (\d+) materials, (\d+) instances, (\d+) meshes", text)
    if scene:
        synced["materials"], synced["instances"], synced["meshes"] = map(int, scene.groups())
    cameras = re.search(r"cameras=(\d+)", text)
    if cameras:
        synced["cameras"] = int(cameras.group(1))
    if name.startswith("LIGHTS_JSON"):
        try:
            lights = json.loads(message["text"])
            found = lights if isinstance(lights, list) else lights.get("Lights", lights.get("lights", []))
            synced["lights"] = len(found)
        except ValueError:
            pass
    elif name.startswith("LIGHTS_XML"):
        synced["lights"] = len(re.findall(r"<Light[ >]", message["text"]))
print("  the archive %s:" % archive)
entries = zipfile.ZipFile(archive).infolist()
for entry in entries:
    print("    %s  %d bytes" % (entry.filename, entry.file_size))
malformed = sum(1 for message in received if message["problem"])
print("SUMMARY synced: %(meshes)d meshes, %(instances)d instances, %(materials)d materials, "
      "%(lights)d lights, %(cameras)d cameras" % synced)
print("SUMMARY archive: %s (%d entries: %s)" % (archive, len(entries),
                                                ", ".join(e.filename for e in entries)))
sys.exit(1 if malformed else 0)
PYTHON
  { grep -v '^SUMMARY' "$out/summary.txt"; fail "reading what the renderer received and the archive"; }
grep -v '^SUMMARY' "$out/summary.txt"

if [[ ${#verbose[@]} -gt 0 && -f "$installation/launcher_standin.log" ]]; then
  stage "What the renderer stand-in said"
  sed 's/^/  /' "$installation/launcher_standin.log"
fi

stage "Done: the main job ran through"
sed -n 's/^SUMMARY \([a-z]*\): /  \1: /p' "$out/summary.txt"
echo "  scene copy: $scene"
echo "  connector log: $connector_log"
echo "  renderer stand-in log: $installation/launcher_standin.log"
echo "  (all in $out, replaced by the next run)"
