#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with; skips what is installed.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config clang-format clang-format-14 clang-14 libclang-rt-14-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev libpoco-dev nlohmann-json3-dev
  libspdlog-dev libfmt-dev libtinyxml2-dev libzip-dev zlib1g-dev libbz2-dev liblzma-dev
  libzstd-dev libtbb-dev uuid-dev libinih-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  unzip zip python3 procps
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
