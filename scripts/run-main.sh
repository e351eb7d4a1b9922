#!/usr/bin/env bash
# The main job: builds the project, makes a stand-in installation of the renderer in a temporary
# folder and runs the whole connector against it: the renderer started through its launcher, a
# sample scene synced with cameras, lights and camera animation, and a scene archive written and
# listed; then the scene conversion inside the host stand-in: the sample document synced and
# exported as an archive under the progress dialog.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvel_launcher_standin orvel_connector_demo \
  orvel_conversion_demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Everything the run touches stays in the temporary folder: the key store with the uninstall
# entry, the per-user folders (log file, client identifier), the shared-memory blocks and the
# process list the launcher looks at.
export ORVEL_REGISTRY_DIR="$work/registry"
export XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config"
export ORVEL_SHM_NAMESPACE="orvelmain$$_"
export ORVEL_PROCESS_SCOPE="orvelmain$$"

# The installation: the launcher stand-in (which runs the renderer stand-in) as
# "orvel_launcher.exe", "config.ini" with the version, and "DisplayIcon" pointing into it.
"$build/peers/launcher/orvel_launcher.exe" --install "$work/Orvel Render" --version 2.5.10.0
mkdir -p "$work/projects"
"$build/tools/orvel_connector_demo" --plugin-file "$work/projects/Demo scene.c4d" \
  --archive "$work/projects/Demo scene.orvela"
# The scene conversion on the sample document (with its preview picture), in the host stand-in.
cp "$root/host/samples/sample_scene.c4d" "$work/projects/Sample scene.c4d"
"$build/tools/orvel_conversion_demo" --scene "$work/projects/Sample scene.c4d" \
  --archive "$work/projects/Sample scene.orvela"
echo "--- log: $(find "$XDG_DATA_HOME" -name '*.log' | head -n 1 | sed "s|$work|<temp>|")"
