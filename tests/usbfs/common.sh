# What the tests of virtual-g2-usbfs share; sourced with the arguments TOOL [CLI]: the tool and
# velorn-cli, a work folder removed at the end, and the failure count.
set -u
tool=$1
cli=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
