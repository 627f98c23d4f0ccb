#!/usr/bin/env bash
# Checks what a Linux user gets from Velorn: the desktop entries, the AppStream data and the
# manual pages of a CMake build; then the Debian packages as a distribution makes them (the console,
# velorn, and the emulated bus, virtual-g2-usbfs, from one source): built twice
# by dpkg-buildpackage in two folders (without its tests, which the CMake builds run), the two results compared
# byte for byte, checked by lintian and hardening-check, and its autopkgtests run on this machine
# (installing needs root), after which it is removed again.
# usage: scripts/package-check.sh [BUILD_DIR]   (a configured and built tree; default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
build=$(realpath "${1:-build}")
version=$(dpkg-parsechangelog -S Version)
jobs=$(nproc)

elapsed() { echo "($((SECONDS - $1)) s)"; }

echo "== desktop entries and AppStream data =="
desktop-file-validate packaging/*.desktop
appstreamcli validate --no-net packaging/org.velorn.Velorn.metainfo.xml
cmake_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if [ "$cmake_version" != "$version" ]; then
  echo "debian/changelog is at $version, CMakeLists.txt at $cmake_version: add a changelog entry" >&2
  exit 1
fi
if ! grep -q "<release version=\"$version\"" packaging/org.velorn.Velorn.metainfo.xml; then
  echo "packaging/org.velorn.Velorn.metainfo.xml has no release $version: add it to <releases>" >&2
  exit 1
fi

echo "== manual pages =="
pages=0
for page in "$build"/docs/man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings" >&2
    exit 1
  fi
  pages=$((pages + 1))
done
if [ "$pages" -ne 4 ]; then
  echo "expected the 4 manual pages in $build/docs/man, found $pages" >&2
  exit 1
fi
echo "$pages pages render without warnings"

# Two copies of the source in folders of different names and depths: nothing of the folder may
# reach the package. Both skip the tests: the CMake builds before this one run them, twice.
work=$source/out/deb
rm -rf "$work"
first=$work/first/velorn
second=$work/second/elsewhere/velorn-$version
copy_source() {
  mkdir -p "$1"
  tar -C "$source" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -C "$1" -xf -
}
build_package() {
  local tree=$1 options=$2 start=$SECONDS
  copy_source "$tree"
  echo "== Debian package in ${tree#"$source"/} (DEB_BUILD_OPTIONS='$options') =="
  if ! (cd "$tree" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc -b -J"$jobs") \
         > "$tree.log" 2>&1; then
    tail -100 "$tree.log" >&2
    echo "dpkg-buildpackage failed; the whole log is $tree.log" >&2
    exit 1
  fi
  echo "built $(elapsed "$start")"
}
build_package "$first" nocheck
build_package "$second" nocheck

echo "== reproducible: the two builds' packages are the same bytes =="
differ=0
# The debug symbols come as PACKAGE-dbgsym_*.deb beside each package.
for file in "$(dirname "$first")"/*.deb; do
  other=$(dirname "$second")/$(basename "$file")
  if cmp -s "$file" "$other"; then
    echo "$(basename "$file"): identical ($(sha256sum < "$file" | cut -c1-16))"
  else
    echo "$(basename "$file") differs between the two builds:" >&2
    diffoscope --text - "$file" "$other" >&2 || true
    differ=1
  fi
done
[ "$differ" -eq 0 ] || exit 1

arch=$(dpkg --print-architecture)
deb=$(dirname "$first")/velorn_${version}_$arch.deb
usbfs_deb=$(dirname "$first")/virtual-g2-usbfs_${version}_$arch.deb
changes=$(dirname "$first")/velorn_${version}_$arch.changes
for package in velorn virtual-g2-usbfs velorn-dbgsym virtual-g2-usbfs-dbgsym; do
  [ -f "$(dirname "$first")/${package}_${version}_$arch.deb" ] ||
    { echo "the build made no $package package" >&2; exit 1; }
done
dpkg-deb --field "$deb"
dpkg-deb --field "$usbfs_deb"
# The console's users get no test library with it: only the emulated bus needs umockdev.
if dpkg-deb --field "$deb" Depends | grep -q umockdev; then
  echo "velorn depends on umockdev; only virtual-g2-usbfs may" >&2
  exit 1
fi
if dpkg-deb --contents "$deb" | grep -q virtual-g2-usbfs; then
  echo "velorn holds files of virtual-g2-usbfs" >&2
  exit 1
fi

echo "== lintian, pedantic =="
# Every tag fails, down to pedantic ones; what is accepted is overridden in debian/ with its
# reason.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes"

echo "== hardening-check on every program =="
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -x "$usbfs_deb" "$unpacked"
# Control-flow protection is compiled in on x86, but Debian 12's C start files lack the mark, so
# the linker leaves it off every program and hardening-check cannot find it.
hardening-check --nocfprotection "$unpacked"/usr/bin/*

if [ "$(id -u)" -ne 0 ]; then
  echo "== not root: the package is built and checked but not installed =="
  exit 0
fi
for package in velorn virtual-g2-usbfs; do
  if dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q 'installed'; then
    echo "== $package is installed already: not replacing it; autopkgtests and install test skipped =="
    exit 0
  fi
done
echo "== autopkgtests on the built package, on this machine =="
trap 'apt-get purge -y velorn virtual-g2-usbfs >/dev/null 2>&1 || true' EXIT
start=$SECONDS
# autopkgtest installs the package and the tests' own dependencies, then runs debian/tests.
# A clean copy of the source: it reads debian/tests from there.
copy_source "$work/tests/velorn"
autopkgtest --no-built-binaries "$deb" "$usbfs_deb" "$work/tests/velorn/" -- null
echo "autopkgtests passed $(elapsed "$start")"
for file in /usr/share/applications/velorn.desktop /usr/share/applications/velorn-demo.desktop \
            /usr/share/metainfo/org.velorn.Velorn.metainfo.xml /usr/share/icons/hicolor/scalable/apps/velorn.svg \
            /usr/share/bash-completion/completions/velorn-cli /usr/lib/udev/rules.d/60-velorn-g2.rules \
            /usr/share/man/man1/velorn-cli.1.gz /usr/share/doc/velorn/copyright \
            /usr/share/doc/velorn/changelog.gz /usr/share/doc/velorn/README.md \
            /usr/bin/virtual-g2-usbfs /usr/share/man/man1/virtual-g2-usbfs.1.gz \
            /usr/share/doc/virtual-g2-usbfs/copyright; do
  [ -e "$file" ] || { echo "the packages do not install $file" >&2; exit 1; }
done
DEBIAN_FRONTEND=noninteractive apt-get purge -y velorn virtual-g2-usbfs
trap - EXIT
for file in /usr/bin/velorn-cli /usr/bin/virtual-g2-usbfs; do
  if [ -e "$file" ]; then
    echo "$file is still there after the packages were removed" >&2
    exit 1
  fi
done
echo "package installed, tested and removed"
