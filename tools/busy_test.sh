#!/bin/sh
# Runs the test command as CI does (sh .ci/run), or the command given, on two
# cores of this machine while a load generator keeps every other core busy:
# the tests as a small, shared CI machine runs them. Prints the elapsed time
# and the load seen during the run, and ends the load generator however the
# run ends (an interrupt included). Exits with the command's exit code.
#
#   sh tools/busy_test.sh                       the whole test command
#   sh tools/busy_test.sh ctest --test-dir build-asan -R AWrongLevelName
#
# BUSY_CORES: cores the command runs on (default 2, the first ones).
# BUSY_WORKERS: load workers per other core (default 4, a load average of
# about 25-35 on eight cores, as seen on a CI machine shared with others).
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh --tests
cores="${BUSY_CORES:-2}"
per_core="${BUSY_WORKERS:-4}"
all="$(nproc)"
if [ "$#" -eq 0 ]; then
  set -- sh .ci/run
fi
if [ "$all" -le "$cores" ]; then
  echo "busy_test: $all cores here, none left over for the load beside $cores" >&2
  exit 2
fi
test_cpus="0-$((cores - 1))"
load_cpus="$cores-$((all - 1))"
workers=$(((all - cores) * per_core))

load_pid=""
sampler_pid=""
command_pid=""
samples="$(mktemp)"
# The command runs in a process group of its own, so that an interrupted run
# ends it and every program it started (ctest, the tests, their games).
stop_all()
{
  if [ -n "$command_pid" ]; then
    kill -TERM "-$command_pid" 2> /dev/null || true
    wait "$command_pid" 2> /dev/null || true
    command_pid=""
  fi
  for pid in $sampler_pid $load_pid; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  sampler_pid=""
  load_pid=""
}
trap 'stop_all; rm -f "$samples"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# stress-ng ends its workers when it is ended.
taskset -c "$load_cpus" stress-ng --cpu "$workers" --quiet &
load_pid=$!
# The one-minute load average every 10 s.
(while :; do cut -d' ' -f1 /proc/loadavg >> "$samples"; sleep 10; done) &
sampler_pid=$!

echo "busy_test: '$*' on cores $test_cpus, $workers load workers on cores $load_cpus"
start=$(date +%s)
taskset -c "$test_cpus" setsid "$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
elapsed=$(($(date +%s) - start))
stop_all
load=$(awk 'NR == 1 { lo = hi = $1 } { s += $1; if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
            END { if (NR) printf "%.1f to %.1f, mean %.1f", lo, hi, s / NR; else print "not sampled" }' "$samples")
echo "busy_test: exit code $status after $((elapsed / 60)) min $((elapsed % 60)) s; load average $load"
exit "$status"
