#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each on its checked-in seed corpus.
#   scripts/fuzz.sh [seconds per target] [target ...]
# Targets: PropertyListFuzzer SyncDocumentsFuzzer AppRecordsFuzzer RecordListsFuzzer (all when none is named).
# New inputs found while running go to build-fuzz/corpus/<target>, so the
# checked-in seeds stay as they are; a finding is written to build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(PropertyListFuzzer SyncDocumentsFuzzer AppRecordsFuzzer RecordListsFuzzer)

build_dir=${QUILLMERE_FUZZ_BUILD_DIR:-build-fuzz}
cc=${CC_FUZZ:-clang-16}
cxx=${CXX_FUZZ:-clang++-16}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=OFF -DQUILLMERE_FUZZ=ON -DQUILLMERE_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "${FUZZ_JOBS:-4}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in "${targets[@]}"; do
  case "$target" in
    PropertyListFuzzer) seeds=tests/fuzz/corpus/propertylist ;;
    SyncDocumentsFuzzer) seeds=tests/fuzz/corpus/syncdocuments ;;
    AppRecordsFuzzer) seeds=tests/fuzz/corpus/apprecords ;;
    RecordListsFuzzer) seeds=tests/fuzz/corpus/recordlists ;;
    *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
  esac
  work="$build_dir/corpus/$target"
  mkdir -p "$work" "$build_dir/findings"
  echo "== $target for ${seconds}s"
  "$build_dir/tests/fuzz/$target" "$work" "$seeds" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build_dir/findings/$target-"
done
