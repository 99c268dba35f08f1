#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzz targets and the benchmarks need,
# when any of them is missing. Safe to run again; needs root (or sudo) only when it installs.
set -euo pipefail

packages=(cmake make g++ clang libclang-rt-14-dev pkg-config ccache python3 dpkg-dev
          libexpat1-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libjpeg62-turbo-dev libcurl4-openssl-dev nlohmann-json3-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi
