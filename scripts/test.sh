#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test with g++, with clang++, and with g++
# under AddressSanitizer and UndefinedBehaviorSanitizer; the Python module's tests with each build that has it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(gcc clang asan)
fi

jobs=${KVD_JOBS:-$(nproc 2>/dev/null || echo 2)}
# A compile of the tool's sources can take a gigabyte: no more jobs than gigabytes available.
memory_jobs=$(awk '/MemAvailable/ {print int($2 / 1048576)}' /proc/meminfo 2>/dev/null || echo "$jobs")
if [ "${memory_jobs:-0}" -ge 1 ] && [ "$memory_jobs" -lt "$jobs" ]; then
  jobs=$memory_jobs
fi

# The Python module's tests, for a build that has the module: pytest on Debian's own interpreter, the
# one the module is built for. pytest's exit status 5 (nothing collected) fails too. The pip install test
# builds the module once more, in build/wheel, with the same jobs; a later build's run reuses that folder.
python_tests() {
  local build="build/$1"
  if ! compgen -G "${build}/python/orvane_kvd/_core*.so" >/dev/null; then
    return 0
  fi
  echo "== $1: python tests"
  local status=0
  PYTHONPATH="${PWD}/${build}/python" KVD_BUILD_DIR="${PWD}/${build}" KVD_JOBS="${jobs}" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python || status=$?
  if [ "${status}" -eq 5 ]; then
    echo "pytest found no tests in tests/python"
  fi
  return "${status}"
}

for preset in "${presets[@]}"; do
  echo "== ${preset}: configure, build, test"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" --parallel "${jobs}"
  ctest --preset "${preset}" --parallel "${jobs}"
  python_tests "${preset}"
done
