#!/bin/sh
# Installs what the game needs, builds the game, its tools and the demo data,
# and starts the game: the legal screen, then the main menu.
# Arguments, when given, go to the game (for example: sh tools/play.sh -level
# demo01 to start on the demo level at once, or sh tools/play.sh -dedicated).
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
# The game, its tools and the demo data only: tools/test.sh turns the tests
# and benchmarks back on in the same build folder.
cmake --preset default -DBC_TESTS=OFF -DBC_BENCH=OFF > /dev/null
cmake --build --preset default -j "$(nproc)"
cd build
exec ./bramblecort "$@"
