#!/bin/sh
# Retakes the README's pictures from the game: runs the end-to-end tests that
# take them, with their pictures kept in a temporary folder (BC_TEST_OUT), and
# copies the four the README shows into docs/ (or the folder given), printing
# where each one went.
#
#   sh tools/refresh_pictures.sh [FOLDER]    the build is build/ (BUILD=... for another)
set -eu
cd "$(dirname "$0")/.."
build="${BUILD:-build}"
dest="${1:-docs}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
mkdir -p "$dest"
BC_TEST_OUT="$out" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
	ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}" MESA_SHADER_CACHE_DISABLE=true \
	"$build/tests/test_e2e" \
	--gtest_filter='DemoLevel.StartsOnTheLevelAndDrawsItsRoomsLit:DemoLevel.WalksFiresAndCarvesTheWallItHits:DemoLevel.WalkingIntoTheHallSetsOffTheBlast:Multiplayer.CaptureTheFlagTeamsChatAndScoreboard' \
	> "$out/run.log" 2>&1 || { cat "$out/run.log"; exit 1; }
for pair in demo_level_start.png:demo_level.png demo_level_crater.png:demo_crater.png \
	demo_level_blast_fire.png:demo_blast.png multi_scoreboard.png:multi_scoreboard.png; do
	from="${pair%%:*}" to="${pair#*:}"
	cp "$out/$from" "$dest/$to"
	echo "$dest/$to (the test's $from)"
done
