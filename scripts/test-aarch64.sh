#!/usr/bin/env bash
# Builds the SHA-256 block functions for 64-bit ARM with GCC and with clang 16
# and runs their check under qemu, so the ARMv8 SHA instructions path (the one
# Apple-silicon-class processors take) is compiled and run on any machine.
# Only SHA256.cpp, the processor feature checks and the standalone check are
# built: a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

# The cross compiler brings the ARM C and C++ libraries that clang uses too.
./scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user

build_dir=${QUILLMERE_AARCH64_BUILD_DIR:-build-aarch64}
mkdir -p "$build_dir"
sources=(SyncCore/Model/SHA256.cpp Platform/CPUFeatures.cpp tests/cross/SHA256CrossCheck.cpp)
common=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I.)
sysroot=/usr/aarch64-linux-gnu

aarch64-linux-gnu-g++ "${common[@]}" "${sources[@]}" -o "$build_dir/sha256-check-gcc" &
gcc_build=$!
clang++-16 --target=aarch64-linux-gnu "${common[@]}" "${sources[@]}" -o "$build_dir/sha256-check-clang" &
clang_build=$!
wait "$gcc_build"
wait "$clang_build"

# qemu's default processor has the SHA2 instructions; --require fails the run
# if the ARM path was not the one taken.
for compiler in gcc clang; do
  echo "SHA-256 on aarch64, built by $compiler:"
  qemu-aarch64 -L "$sysroot" "$build_dir/sha256-check-$compiler" --require armv8-sha2
done
