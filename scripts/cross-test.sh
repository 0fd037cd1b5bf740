#!/usr/bin/env bash
# Cross-builds the plug-in, the framework stand-in and every test for aarch64 and runs the tests under
# qemu-user; installs the cross compiler and the emulator first when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user

jobs=$(nproc 2>/dev/null || echo 2)
echo "== aarch64: configure, build, test under qemu-user"
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 --parallel "${jobs}"
ctest --preset aarch64 --parallel "${jobs}"
