#!/bin/sh
# Builds the fuzz targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every one for the given number of
# seconds (default 60), as many at once as there are cores.
#
# The second argument names the preset: "fuzz" (the default) is optimised for
# long runs; "asan" builds the targets beside the sanitizer tests, mostly
# unoptimised, which is all a short smoke run needs (tools/test.sh).
#
# Each target starts from the seeds its own code writes, and keeps what it
# finds in <build folder>/fuzz/corpus/<target>, so later runs go on from there.
# A crash, leak or hang leaves its input in <build folder>/fuzz/crashes/<target>/,
# the log in <build folder>/fuzz/logs/<target>.log, and makes the script fail.
set -eu
cd "$(dirname "$0")/.."
secs="${1:-60}"
preset="${2:-fuzz}"
case "$preset" in
fuzz) build=build-fuzz ;;
asan) build=build-asan ;;
*) echo "usage: sh tools/fuzz.sh [seconds] [fuzz|asan]" >&2; exit 2 ;;
esac
sh tools/setup.sh --tests
cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target fuzz_targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
out=$build/fuzz
mkdir -p "$out/logs"
targets=$(find $build/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "no fuzz targets built"; exit 1; }

run_one() {
	n=$(basename "$1")
	rm -rf "$out/seeds/$n" "$out/logs/$n.result"
	"$1" -write_seeds="$out/seeds/$n" > "$out/logs/$n.log" 2>&1
	mkdir -p "$out/corpus/$n" "$out/crashes/$n"
	# Program output is dropped (-close_fd_mask); the fuzzer's and the
	# sanitizers' reports still reach the log.
	if "$1" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
		-print_final_stats=1 -artifact_prefix="$out/crashes/$n/" \
		"$out/corpus/$n" "$out/seeds/$n" >> "$out/logs/$n.log" 2>&1; then
		echo ok > "$out/logs/$n.result"
	else
		echo failed > "$out/logs/$n.result"
	fi
}

echo "== fuzzing $(echo "$targets" | wc -l) targets for $secs s each"
running=0
for t in $targets; do
	run_one "$t" &
	running=$((running + 1))
	if [ "$running" -ge "$(nproc)" ]; then
		wait
		running=0
	fi
done
wait

status=0
for t in $targets; do
	n=$(basename "$t")
	log="$out/logs/$n.log"
	runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
	last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
	cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
	ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
	corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p')
	result=$(cat "$out/logs/$n.result" 2>/dev/null || echo failed)
	printf '%-22s %-6s %10s runs  cov %-6s ft %-7s corpus %s\n' "$n" "$result" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
	if [ "$result" != ok ]; then
		status=1
		tail -n 40 "$log"
	fi
done
exit $status
