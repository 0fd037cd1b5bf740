#!/usr/bin/env bash
# Installs what building and testing the project needs on a Debian 12 machine, and any further
# packages named as arguments (the cross build's); a no-op when all is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-tidy
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  binutils python3
  pybind11-dev python3-dev python3-numpy python3-pytest
  python3-matplotlib python3-xarray python3-pandas python3-dask python3-distributed
  python3-venv python3-pip mypy
  pkg-config librsvg2-dev fonts-dejavu-core
  libnetcdf-dev netcdf-bin hdf5-tools python3-h5py
  man-db
  python3-h5netcdf python3-netcdf4
  qemu-user
)
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
