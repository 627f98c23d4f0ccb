#!/usr/bin/env bash
# Redraws docs/velorn-demo.png: velorn-demo's window after "Start init seq.";
# docs/velorn-find.png: the same with the find bar open; docs/velorn-running.png: the window
# during a long exchange with a G2 that does not answer (the status bar with Stop);
# docs/velorn-explorer.png: the Patch explorer comparing two downloads of slot A. Drawn by a
# real X server (Xvfb) with the system's fonts. Usage: docs/make-screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target velorn-screenshot
xvfb-run -a -s "-screen 0 1024x768x24" "$build/console/velorn-screenshot" docs/velorn-demo.png \
  docs/velorn-find.png docs/velorn-running.png docs/velorn-explorer.png
