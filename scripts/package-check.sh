#!/usr/bin/env bash
# Checks what a Linux user gets from Velorn: the desktop entries, the AppStream data and the
# manual pages; then builds the Debian package, checks it with lintian, installs it, runs
# velorn-cli from /usr/bin, and removes the package again (installing needs root).
# usage: scripts/package-check.sh [BUILD_DIR]   (a configured and built tree; default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

echo "== desktop entries and AppStream data =="
desktop-file-validate packaging/*.desktop
appstreamcli validate --no-net packaging/org.velorn.Velorn.metainfo.xml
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

echo "== Debian package =="
rm -f "$build"/velorn_*.deb
(cd "$build" && cpack -G DEB)
deb="$build/velorn_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --field "$deb"
# Errors fail; the informational tags left are explained in the README.
lintian --fail-on error --display-info "$deb"

if [ "$(id -u)" -ne 0 ]; then
  echo "== not root: the package is built and checked but not installed =="
  exit 0
fi
if dpkg-query -W -f='${Status}' velorn 2>/dev/null | grep -q 'installed'; then
  echo "== velorn is installed already: not replacing it; install test skipped =="
  exit 0
fi
echo "== install, run from /usr/bin, remove =="
trap 'apt-get purge -y velorn >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
/usr/bin/velorn-cli --version
/usr/bin/velorn-cli --sim -e init-seq > /dev/null
for file in /usr/share/applications/velorn.desktop /usr/share/applications/velorn-demo.desktop \
            /usr/share/metainfo/org.velorn.Velorn.metainfo.xml /usr/share/icons/hicolor/scalable/apps/velorn.svg \
            /usr/share/bash-completion/completions/velorn-cli /usr/lib/udev/rules.d/60-velorn-g2.rules \
            /usr/share/man/man1/velorn-cli.1.gz; do
  [ -e "$file" ] || { echo "the package does not install $file" >&2; exit 1; }
done
DEBIAN_FRONTEND=noninteractive apt-get purge -y velorn
trap - EXIT
if [ -e /usr/bin/velorn-cli ]; then
  echo "/usr/bin/velorn-cli is still there after the package was removed" >&2
  exit 1
fi
echo "package installed, run and removed"
