#!/usr/bin/env bash
# Builds the benchmark programs with optimisation and no sanitizers, then runs
# them all. Fails when a program fails to build, crashes, or reports a
# benchmark that could not run (an error inside a case); every program still
# runs, and the failures are listed at the end.
#
# Arguments go to every program (e.g. --benchmark_filter=Decode). With
# QUILLMERE_BENCH_REPETITIONS=N (default 5) the core-model cases run N times
# and scripts/bench-ratios.py sets the best and median of ours beside the
# other libraries.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${QUILLMERE_BENCH_DIR:-build-bench}
repetitions=${QUILLMERE_BENCH_REPETITIONS:-5}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLMERE_SANITIZE=OFF -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=ON -DQUILLMERE_WERROR=ON
cmake --build "$build_dir" -j "$(nproc)"

results="$build_dir/bench-results"
mkdir -p "$results"
failed=()
echo "== machine load: $(uptime)"
for program in "$build_dir"/bench/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "== $name"
  extra=()
  if [ "$name" = bench_CoreModel ]; then
    extra=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true)
  fi
  status=0
  "$program" "${extra[@]}" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    failed+=("$name (exit status $status)")
  elif /usr/bin/python3 -c 'import json, sys
report = json.load(open(sys.argv[1]))
bad = [b["name"] + ": " + b.get("error_message", "") for b in report.get("benchmarks", []) if b.get("error_occurred")]
print("\n".join(bad))
sys.exit(1 if bad else 0)' "$results/$name.json"; then
    :
  else
    failed+=("$name (a case reported an error)")
  fi
done
echo "== machine load: $(uptime)"

if [ -f "$results/bench_CoreModel.json" ]; then
  /usr/bin/python3 scripts/bench-ratios.py "$results/bench_CoreModel.json" || true
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'Benchmark failures:\n' >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
