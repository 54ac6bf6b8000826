#!/bin/sh
# Installs what is needed, builds, and runs every test: the optimised build
# (then its unit test programs once more in a shuffled order, so that a test
# leaning on what another left behind shows) and the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then a short run of every fuzz target of
# that build. The shuffled run draws its seed and prints it; BC_SHUFFLE_SEED
# gives the seed of an earlier run to repeat its order.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh --tests
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
export MESA_SHADER_CACHE_DISABLE=true
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
jobs="$(nproc)"
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = default ]; then
    sh tools/shuffled_tests.sh build "${BC_SHUFFLE_SEED:-}"
  fi
done
echo "== fuzz smoke"
# The sanitizer build holds the fuzz targets too.
sh tools/fuzz.sh 5 asan
