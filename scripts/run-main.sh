#!/usr/bin/env bash
# The main job: sets up what the build needs, builds the project, makes a stand-in installation
# of the renderer and runs the system end to end against it: the connector alone on a generated
# scene (sync with cameras, lights and camera animation, then an archive), and the plug-in's
# scene conversion inside the host stand-in on the sample document (sync, then an archive with
# the document's preview picture as "icon.png").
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
the system end to end against it, each stage under its own heading: the connector alone on a
scene it makes, then the plug-in's scene conversion inside the host stand-in on
host/samples/sample_scene.c4d. It ends with a summary and the paths of what it wrote.
  --verbose   also show each message the renderer received and what its stand-in said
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

programs=(orvel_launcher_standin orvel_connector_demo orvel_conversion_demo)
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
connector_demo="$build/tools/orvel_connector_demo"
conversion_demo="$build/tools/orvel_conversion_demo"
for program in "$launcher" "$connector_demo" "$conversion_demo"; do
  [[ -x $program ]] || fail "finding $program in the build tree"
done

out="$build/main-job"
rm -rf "$out" && mkdir -p "$out/projects" || fail "making the output folder $out"
# Everything the run touches stays in the output folder: the key store with the uninstall
# entry, the per-user folders (the connector log, the client identifier), the shared-memory
# blocks and the process list the launcher looks at.
export ORVEL_REGISTRY_DIR="$out/registry"
export XDG_DATA_HOME="$out/data"
export XDG_CONFIG_HOME="$out/config"
export ORVEL_SHM_NAMESPACE="orvelmain$$_"
export ORVEL_PROCESS_SCOPE="orvelmain$$"
connector_log="$XDG_DATA_HOME/orvel_quarn/Saved/Logs/dcc_orvelplugin.log"
installation="$out/Orvel Render"
echo "  outputs: $out (replaced by the next run)"

stage "1/3 Installing the renderer (stand-in)"
"$launcher" --install "$installation" --version 2.5.10.0 | sed 's/^/  /'
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "installing the renderer stand-in"

# The console of the run is kept beside its outputs, and its summary lines come from there.
console="$out/console.log"
stage "2/3 The connector alone, on a scene it makes (orvel_connector_demo)"
"$connector_demo" "${verbose[@]}" --plugin-file "$out/projects/Demo scene.c4d" \
  --archive "$out/projects/Demo scene.orvela" | tee -a "$console"
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "the connector demo"

stage "3/3 The plug-in's scene conversion in the host, on the sample document (orvel_conversion_demo)"
cp "$root/host/samples/sample_scene.c4d" "$out/projects/Sample scene.c4d" ||
  fail "copying the sample document"
# The copy is the run's own, so the sync may label it in place.
"$conversion_demo" "${verbose[@]}" --in-place --scene "$out/projects/Sample scene.c4d" \
  --archive "$out/projects/Sample scene.orvela" | tee -a "$console"
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "the conversion demo"

if [[ ${#verbose[@]} -gt 0 && -f "$installation/launcher_standin.log" ]]; then
  stage "What the renderer stand-in said"
  sed 's/^/  /' "$installation/launcher_standin.log"
fi

stage "Done: the main job ran through"
grep '^  synced ' "$console"
echo "  archives:         $out/projects/Demo scene.orvela"
echo "                    $out/projects/Sample scene.orvela"
echo "  scene copy:       $out/projects/Sample scene.c4d"
echo "  connector log:    $connector_log"
echo "  renderer stand-in: $installation/launcher_standin.log"
