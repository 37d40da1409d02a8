#!/usr/bin/env bash
# Builds the benchmark programs with optimisation and no sanitizers, then runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${QUILLMERE_BENCH_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLMERE_SANITIZE=OFF -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=ON
cmake --build "$build_dir" -j "$(nproc)"
for program in "$build_dir"/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
