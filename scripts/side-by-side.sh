#!/usr/bin/env bash
# Runs copies of one test program side by side, round after round, to shake
# out tests that pass alone but fail on a busy machine.
#
#   scripts/side-by-side.sh [-n copies] [-r rounds] <test program> [gtest filter]
#
# e.g. scripts/side-by-side.sh -n 16 -r 3 build/tests/tests_SyncCore_Peer 'PeerServerTest.*'
# Each copy writes its own log; the failing tests of every round are listed
# and their logs kept. Exits non-zero when any copy of any round failed.
set -uo pipefail

copies=16
rounds=3
while getopts "n:r:" option; do
  case $option in
    n) copies=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) echo "usage: $0 [-n copies] [-r rounds] <test program> [gtest filter]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 [-n copies] [-r rounds] <test program> [gtest filter]" >&2
  exit 2
fi
program=$(realpath "$1")
filter=${2:-*}
[[ -x $program ]] || { echo "$0: $1 is not an executable" >&2; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
logs=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side.XXXXXX")

failed_rounds=0
for ((round = 1; round <= rounds; round++)); do
  pids=()
  for ((copy = 1; copy <= copies; copy++)); do
    "$program" --gtest_filter="$filter" --gtest_brief=1 >"$logs/round$round-copy$copy.log" 2>&1 &
    pids+=($!)
  done
  failures=0
  for ((copy = 1; copy <= copies; copy++)); do
    log="$logs/round$round-copy$copy.log"
    if wait "${pids[copy - 1]}"; then
      rm -f "$log"
    else
      failures=$((failures + 1))
      tests=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' "$log" | sort -u | tr '\n' ' ')
      echo "round $round, copy $copy failed: ${tests:-(no test named, see the log)} $log"
    fi
  done
  echo "round $round: $failures of $copies copies failed"
  ((failures > 0)) && failed_rounds=$((failed_rounds + 1))
done

if ((failed_rounds > 0)); then
  echo "$failed_rounds of $rounds rounds had failures; logs in $logs"
  exit 1
fi
rmdir "$logs"
echo "all $rounds rounds of $copies copies passed"
