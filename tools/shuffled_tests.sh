#!/bin/sh
# shuffled_tests.sh [BUILD_FOLDER] [SEED]
# Runs every unit test program of the build folder (default build) with its
# tests in a shuffled order, as many programs at once as there are cores: a
# test that passes only after another one has set something up, or fails after
# another left something behind, fails here. The seed (random when not given)
# is printed first; the same seed gives the same order again:
#     build/tests/test_<area> --gtest_shuffle --gtest_random_seed=<seed>
# The end-to-end program is left out: its tests run whole programs, each
# starting from nothing, and take long.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build}"
seed="${2:-}"
# GoogleTest takes seeds 1..99999 (0 would mean "from the clock").
[ -n "$seed" ] || seed=$(($(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 99999 + 1))
case "$seed" in
'' | *[!0-9]*) echo "shuffled_tests: the seed is a number from 1 to 99999" >&2; exit 2 ;;
esac
echo "== shuffled unit tests, seed $seed"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x ! -name test_e2e | sort |
  xargs -P "$(nproc)" -I{} sh -c '
    n=$(basename "$1")
    # Run from the build'"'"'s test folder, as ctest runs them.
    if (cd "$(dirname "$1")" && timeout 900 "./$n" --gtest_shuffle --gtest_random_seed="$2" >"$3/$n.log" 2>&1); then
      echo ok >"$3/$n.result"
    else
      echo failed >"$3/$n.result"
    fi' sh {} "$seed" "$logs"
status=0
for r in "$logs"/*.result; do
  n=$(basename "$r" .result)
  if [ "$(cat "$r")" != ok ]; then
    status=1
    echo "-- $n failed with --gtest_shuffle --gtest_random_seed=$seed:"
    grep -E '^\[  FAILED  \]|Failure$' "$logs/$n.log" | head -n 20 || true
    tail -n 30 "$logs/$n.log"
  fi
done
[ "$status" = 0 ] && echo "all $(ls "$logs"/*.result | wc -l) unit test programs passed in shuffled order (seed $seed)"
exit $status
