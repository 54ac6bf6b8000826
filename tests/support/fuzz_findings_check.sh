#!/bin/sh
# Fuzzer findings (crash-*, leak-*, timeout-*, oom-*) belong in
# build-fuzz/fuzz/crashes/ (tools/fuzz.sh, or -artifact_prefix= by hand): none
# may be tracked, and where a target run by hand without it drops them (its
# current folder, anywhere in the tree) git ignores them.
set -eu
cd "$1"
tracked=$(git ls-files -- ':(glob)**/crash-*' ':(glob)**/leak-*' ':(glob)**/timeout-*' ':(glob)**/oom-*')
if [ -n "$tracked" ]; then
	echo "fuzzer findings are tracked: $tracked"
	exit 1
fi
for n in crash-0a1b leak-0a1b timeout-0a1b oom-0a1b tests/fuzz/crash-0a1b; do
	if ! git check-ignore -q "$n"; then
		echo "$n is not ignored"
		exit 1
	fi
done
