#!/usr/bin/env bash
# Builds Quillmere (libraries, tests and benchmark programs) with clang 16,
# warnings as errors and without precompiled headers, so a header that only
# compiles with GCC or misses an include fails here; then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build_dir=${QUILLMERE_CLANG_BUILD_DIR:-build-clang}
jobs=$(nproc)
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DQUILLMERE_SANITIZE=OFF -DQUILLMERE_TESTS=ON -DQUILLMERE_BENCH=ON -DQUILLMERE_PCH=OFF -DQUILLMERE_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1"
cmake --build "$build_dir" -j "$jobs"
cd "$build_dir"
ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
