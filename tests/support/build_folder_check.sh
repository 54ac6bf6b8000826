#!/bin/sh
# Runs test programs and fails when they added, changed or removed a file of
# the build folder: tests keep their pictures and files in a temporary folder
# and run the game in folders of their own.
#
#   build_folder_check.sh BUILD 'COMMAND' ...   each command run by sh in BUILD/tests
set -eu
build="$1"
shift
listing() {
	# What ctest and the test discovery write themselves is left out, and the
	# shaders the graphics driver compiled for the tests' games.
	(cd "$build" && find . \( -path ./CMakeFiles -o -path ./tests/CMakeFiles -o -path ./Testing -o -path ./fuzz \
		-o -path ./mesa-shader-cache \
		-o -name '.ninja_*' -o -name '*_tests.cmake' \) -prune -o -type f -printf '%p %s %T@\n' | sort)
}
before="$(mktemp)" after="$(mktemp)"
trap 'rm -f "$before" "$after"' EXIT
listing > "$before"
unset BC_TEST_OUT
for command in "$@"; do
	(cd "$build/tests" && sh -c "$command") > /dev/null 2>&1 || { echo "failed: $command"; exit 1; }
done
listing > "$after"
if ! diff "$before" "$after"; then
	echo "the tests above changed the build folder ($build): < before, > after"
	exit 1
fi
