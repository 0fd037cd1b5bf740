#!/usr/bin/env bash
# Runs clang-tidy with the project's checks over the plug-in, the framework stand-in, the tools and the Python module.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/clang}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset clang >/dev/null
fi
files=$(git ls-files 'host/*.cpp' 'entry/*.cpp' 'file/*.cpp' 'model/*.cpp' 'math/*.cpp' 'datasets/*.cpp' 'records/*.cpp' 'contents/*.cpp' 'tools/*.cpp' 'python/*.cpp')
echo "$files" | xargs -P "$(nproc 2>/dev/null || echo 2)" -n 4 clang-tidy -p "$build" --quiet
echo "clang-tidy: clean"
