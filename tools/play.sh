#!/bin/sh
# Installs what the game needs, builds the game, its tools and the demo data,
# and starts a game on the demo level.
# Arguments, when given, go to the game in place of "-level demo01" (for
# example: sh tools/play.sh -dedicated).
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
# The game, its tools and the demo data only: tools/test.sh turns the tests
# and benchmarks back on in the same build folder.
cmake --preset default -DBC_TESTS=OFF -DBC_BENCH=OFF > /dev/null
cmake --build --preset default -j "$(nproc)"
cd build
if [ "$#" -eq 0 ]; then
	set -- -level demo01
fi
exec ./bramblecort "$@"
