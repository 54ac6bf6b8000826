#!/bin/sh
# Installs the Debian packages that building and running the game need;
# with --tests also those that only the tests, benchmarks and fuzz targets
# need. Idempotent: apt runs only when something is missing.
set -eu
PKGS="cmake g++ ninja-build ccache pkg-config
 libsdl2-dev libgl-dev libegl-dev libgles-dev libopengl-dev
 libgl1-mesa-dri libegl-mesa0 libglx-mesa0
 libopenal-dev libopenal1 libjpeg62-turbo-dev
 libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
 fonts-dejavu-core libfreetype-dev"
# xfonts-base: the error box draws with the X server's own fonts, and Xvfb
# alone has none it can use.
TEST_PKGS="clang-14 libclang-rt-14-dev lld-14 libgtest-dev libgmock-dev libbenchmark-dev libcgal-dev
 python3 python3-numpy python3-pil imagemagick libjpeg-turbo-progs mesa-utils xvfb xfonts-base stress-ng"
if [ "${1:-}" = "--tests" ]; then PKGS="$PKGS $TEST_PKGS"; fi
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo > /dev/null 2>&1; then
      echo "Some Debian packages are missing, and installing them needs root, but" >&2
      echo "this user is not root and sudo is not installed. As root, run:" >&2
      echo "    apt-get install$missing" >&2
      echo "(or install sudo and add this user to the sudo group), then run this" >&2
      echo "command again." >&2
      exit 1
    fi
    SUDO=sudo
  fi
  echo "installing:$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
