#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Velorn needs: what building
# the package needs comes from debian/control's Build-Depends (libraries the code uses go there),
# the rest is what CI and the checks around the build use.
set -euo pipefail
# Installing needs root: a root shell runs on, anyone else goes through sudo.
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get build-dep -y --no-install-recommends ./
apt-get install -y --no-install-recommends \
  cmake ninja-build g++ pkg-config make \
  libgtest-dev libgmock-dev libbenchmark-dev \
  qt6-base-dev libusb-dev \
  umockdev libumockdev-dev libglib2.0-dev libudev-dev usbutils \
  clang libclang-rt-14-dev valgrind \
  xvfb xauth imagemagick fonts-dejavu-core \
  nlohmann-json3-dev libpcap-dev tshark lintian desktop-file-utils appstream \
  librsvg2-bin scdoc man-db groff-base bash-completion fakeroot dpkg-dev file \
  libedit-dev debhelper devscripts autopkgtest diffoscope-minimal
