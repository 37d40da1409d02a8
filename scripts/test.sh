#!/usr/bin/env bash
# Builds Quillmere with clang 16, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; beside that, compiles the optimised build with GCC
# (nothing of it runs). Both with warnings as errors, so the two compilers
# check each other.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/check-layers.sh
./scripts/check-layers.sh --self-test

./scripts/install-deps.sh
# The SHA-256 path of ARM processors, cross-built and run under qemu.
./scripts/test-aarch64.sh

# What a plain `cmake` build compiles: some warnings show only when GCC
# optimises. It runs beside the rest at the lowest priority, so it takes the
# time the tests leave idle (waiting on children, sockets and timers) and
# barely slows them; it ends with this script, however that ends. It stays
# in this session (a process group of its own, through job control): the
# system shares the processor between sessions alike, whatever their priority.
optimised_log=$(mktemp)
set -m
nice -n 19 ./scripts/check-optimised-build.sh >"$optimised_log" 2>&1 &
optimised=$!
set +m
end_optimised() {
  kill -- -"$optimised" 2>/dev/null || true
  rm -f "$optimised_log"
}
trap end_optimised EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

build_dir=${QUILLMERE_BUILD_DIR:-build}
jobs=$(nproc)
# A unity build: this build is mostly made from scratch (CI), where parsing
# the same headers once per file was most of the compile time. Clang compiles
# it in half the time GCC takes, and its UndefinedBehaviorSanitizer also
# checks the dynamic type of every object a member is reached through.
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DQUILLMERE_SANITIZE=ON -DQUILLMERE_TESTS=ON -DQUILLMERE_BENCH=OFF -DQUILLMERE_UNITY=ON -DQUILLMERE_WERROR=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build "$build_dir" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
(cd "$build_dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@") || status=$?

echo "Waiting for the optimised build (scripts/check-optimised-build.sh) to finish..."
if wait "$optimised"; then
  echo "The optimised build compiled without a warning."
else
  echo "The optimised build failed:" >&2
  tail -n 60 "$optimised_log" >&2
  status=1
fi
exit "$status"
