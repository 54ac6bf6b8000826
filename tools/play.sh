#!/bin/sh
# Installs what is needed, builds, and starts the game on the demo data.
# Extra arguments go to the game (for example: sh tools/play.sh -dedicated).
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cmake --preset default > /dev/null
cmake --build --preset default -j "$(nproc)"
cd build
exec ./bramblecort "$@"
