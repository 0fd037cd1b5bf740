#!/usr/bin/env bash
# The fuzz job: builds the libFuzzer targets, replays the kept reproducers through them, then fuzzes each
# target for a bounded time from the generated seeds. Any finding fails the job and is printed in hex.
#
# usage: fuzz/run.sh [BUILD_DIR]   BUILD_DIR defaults to build/fuzz, configured like the fuzz preset
#   KVD_FUZZ_SECONDS  seconds of fuzzing in all, shared evenly among the targets (default 120)
#   KVD_FUZZ_JOBS     fuzzing processes per target (default 1)
# The working corpus stays in BUILD_DIR/fuzz-run/corpus and grows from one run to the next.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/fuzz}")
jobs=${KVD_FUZZ_JOBS:-1}
targets=(fuzz_probe fuzz_open fuzz_members fuzz_compare)
# The job's time stays what it is however many targets share it.
seconds=$(((${KVD_FUZZ_SECONDS:-120} + ${#targets[@]} - 1) / ${#targets[@]}))

# Inputs stay small so every drive is quick; a single allocation of a mebibyte is then out of proportion
# to any input (the reader's largest block for a 16 KiB file is under half of that), and the drive
# itself holds the reader's heap to its bound of a multiple of the file's size.
limits=(-max_len=16384 -malloc_limit_mb=1 -rss_limit_mb=2048 -timeout=10)

echo "== fuzz: configure and build in ${build}"
if [ "$build" = "$root/build/fuzz" ]; then
  (cd "$root" && cmake --preset fuzz >/dev/null)
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKVD_FUZZ=ON -DKVD_BENCH=OFF -DKVD_WERROR=ON >/dev/null
fi
cmake --build "$build" --target kvd_fuzz_targets --parallel "$(nproc 2>/dev/null || echo 2)"

bin="$build/bin"
work="$build/fuzz-run"
findings="$work/findings"
rm -rf "$work/seeds" "$work/seeds-pairs" "$findings"
mkdir -p "$findings"
"$bin/kvd_fuzz_seeds" "$work/seeds"
"$bin/kvd_fuzz_seeds" --pairs "$work/seeds-pairs"

# Prints what libFuzzer left of a finding, in hex that `xxd -r -p` turns back into the file.
report_findings() {
  local log=$1
  echo "-- the end of ${log}:"
  tail -n 40 "$log"
  local artifact
  for artifact in "$findings"/*; do
    [ -f "$artifact" ] || continue
    echo "-- finding $(basename "$artifact"), $(stat -c %s "$artifact") bytes, in hex:"
    od -An -v -tx1 "$artifact"
  done
}

reproducers=()
for file in "$root"/tests/regression/corpus/*.kvd; do
  [ -f "$file" ] && reproducers+=("$file")
done
for target in "${targets[@]}"; do
  [ ${#reproducers[@]} -gt 0 ] || break
  echo "== ${target}: replay ${#reproducers[@]} kept reproducers"
  log="$work/${target}-replay.log"
  if ! "$bin/$target" "${limits[@]}" -artifact_prefix="$findings/${target}-" "${reproducers[@]}" >"$log" 2>&1; then
    echo "FAIL: ${target} on a kept reproducer"
    report_findings "$log"
    exit 1
  fi
done

for target in "${targets[@]}"; do
  echo "== ${target}: fuzz for ${seconds} s with ${jobs} process(es)"
  corpus="$work/corpus/${target}"
  mkdir -p "$corpus"
  log="$work/${target}.log"
  parallel=()
  if [ "$jobs" -gt 1 ]; then
    parallel=(-fork="$jobs")
  fi
  # The comparison's inputs are two files each; single files give it a file and a changed copy.
  seeds=("$work/seeds")
  if [ "$target" = fuzz_compare ]; then
    seeds=("$work/seeds-pairs" "$work/seeds")
  fi
  if ! "$bin/$target" "${limits[@]}" "${parallel[@]}" -dict="$root/fuzz/kvd.dict" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$findings/${target}-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "FAIL: ${target} found a fault"
    report_findings "$log"
    exit 1
  fi
  executions=$(grep -Eo '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  echo "${target}: ${executions:-0} executions, ${coverage:-no coverage line}, corpus of $(find "$corpus" -type f | wc -l) files, no finding"
done

echo "== heap held by the reader over the seeds and the corpora, beside its bounds"
"$bin/kvd_fuzz_heap" "$work/seeds" "$work/seeds-pairs" "$work/corpus/fuzz_open" "$work/corpus/fuzz_members" \
  "$work/corpus/fuzz_compare"
