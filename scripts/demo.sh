#!/usr/bin/env bash
# Installs what is missing, builds kvd (which writes its man page and completion), the plug-in and the
# Python module, all that cmake --install copies, then writes the sample mechanism and animates it
# through the built plug-in, loaded the way the host loads it. KVD_JOBS caps the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset release && cmake --build --preset release --parallel "${KVD_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target kvd orvane_kvd orvane_kvd_python; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
sample=build/release/sample.Kvd
build/release/bin/kvd sample "$sample"
build/release/bin/kvd animate "$sample"
