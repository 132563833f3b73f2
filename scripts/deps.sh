#!/usr/bin/env bash
# Installs, through apt-get and only when missing, everything ZELTRA builds and tests with.
# Quick and silent when all is present; runs `apt-get update` only when something must be installed.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libreadline-dev giza-dev libfftw3-dev
  libpng-dev                 # the plot tests read back the PNG pictures they draw
  clang libclang-rt-14-dev   # libFuzzer and the sanitizer runtimes for the fuzz targets
  tmux                       # drives the program through a real terminal in session tests
  man-db                     # the install test renders the manual pages with man -l
  parallel                   # GNU parallel: zeltra-scan runs the sessions of a scan side by side
  libnexus-dev               # reads muon NeXus runs (HDF4 and HDF5) through napi.h
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps.sh: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
