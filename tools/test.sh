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
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# The leak checker's own record of dynamically loaded libraries' thread-local
# blocks (the GL driver's) picks up ranges that are not there with this C
# library, and now and then its thread that stops the world crashes reading
# one at the exit of a test program that drew with GL ("Tracer caught signal
# 11"); without that record the leaks are still checked.
export ASAN_OPTIONS="${ASAN_OPTIONS:-intercept_tls_get_addr=0}"
jobs="$(nproc)"
started="$(date +%s)"
# Each step's heading says how far into the run it starts.
step()
{
  echo "== $1 (at $(($(date +%s) - started)) s)"
}
# The benchmarks are left out: they are built to be run by hand, and took a
# fifth of a cold optimised build (`cmake --preset default` alone builds them).
for preset in default asan; do
  step "$preset build"
  cmake --preset "$preset" -DBC_BENCH=OFF > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
  step "$preset tests"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = default ]; then
    sh tools/shuffled_tests.sh build "${BC_SHUFFLE_SEED:-}"
  fi
done
step "fuzz smoke"
# The sanitizer build holds the fuzz targets too.
sh tools/fuzz.sh 5 asan
step "end"
