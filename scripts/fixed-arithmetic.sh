#!/usr/bin/env bash
# Builds the rotation tests for x86-64-v3, where the compiler could fuse multiplies and adds, and runs
# them: they fail if any product and sum of the rotation code were fused. Skipped on a processor
# that cannot run such code.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q "x86-64-v3 (supported"; then
  echo "fixed arithmetic: this processor cannot run x86-64-v3 code; skipped"
  exit 0
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset x86-64-v3 >/dev/null
cmake --build --preset x86-64-v3 --parallel "${jobs}" --target math_tests datasets_tests
ctest --preset x86-64-v3 --parallel "${jobs}" -R "FixedArithmetic|RotationConversions|RelativeDisplacement|DataSets"
