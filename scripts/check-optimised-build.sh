#!/usr/bin/env bash
# Compiles what a plain `cmake -S . -B build && cmake --build build` compiles
# (GCC, optimised, one translation unit per source file, tests included), with
# warnings as errors: GCC reports some warnings only when it optimises, and
# the test build doesn't. Nothing of it runs. It leaves out only the debug
# information, which costs time and changes no warning. A unity build would be
# cheaper but is no check: with several sources in one unit, GCC inlines
# otherwise and misses warnings the plain build shows.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${QUILLMERE_OPTIMISED_BUILD_DIR:-build-optimised}
jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DQUILLMERE_SANITIZE=OFF -DQUILLMERE_TESTS=ON -DQUILLMERE_BENCH=OFF -DQUILLMERE_UNITY=OFF -DQUILLMERE_WERROR=ON
cmake --build "$build_dir" -j "$jobs"
