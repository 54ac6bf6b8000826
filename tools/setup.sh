#!/bin/sh
# Installs every Debian package the build, the game and the tests need.
# Idempotent: apt runs only when something is missing.
set -eu
PKGS="cmake g++ ninja-build ccache pkg-config python3 python3-numpy python3-pil clang-14 libclang-rt-14-dev
 libsdl2-dev libgl-dev libegl-dev libgles-dev libopengl-dev
 libgl1-mesa-dri libegl-mesa0 libglx-mesa0 mesa-utils
 libopenal-dev libopenal1 libjpeg62-turbo-dev libjpeg-turbo-progs
 libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
 libgtest-dev libgmock-dev libbenchmark-dev libcgal-dev fonts-dejavu-core libfreetype-dev imagemagick"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  echo "installing:$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
