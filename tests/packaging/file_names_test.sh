#!/usr/bin/env bash
# Example and test file names use our own formats (.velpatch, .json, .pcap, .pcapng, .txt,
# .velorn, .lua), the build's own files or a neutral name, never another program's extension.
# Looked at: the file names in the README, the manual pages and other docs, the package's tests,
# the test scripts, the string literals of the tests and of the seed writer, and the script seeds.
# Usage: file_names_test.sh SOURCE_DIR
set -u
cd "$1" || exit 2
# part: the safe writer's temporary file beside the one it replaces.
ours='velpatch|json|pcap|pcapng|txt|velorn|lua|part'
build='h|cpp|sh|py|md|scd|1|in|cmake|png|svg|xml|desktop|rules|deb'
neutral='bin|log|err|out|x|p|fifo'
allowed="^($ours|$build|$neutral)$"

# A name, possibly in folders and with inner dots, ending in a lowercase extension.
name='(?<![\w.%/-])[\w#~%-]+(\.[\w-]+)*\.[a-z][a-z0-9]{0,7}(?![\w(.-])'
# The dissector's field names, and the bit map's place notation, look like file names and are none.
fields='^(g2|frame|_ws)\.|^byte\.bit$'
names() {
  find tests fuzz/make_seeds.cpp \( -name '*.cpp' -o -name '*.h' \) -print | while read -r f; do
    grep -oaP '"(?:[^"\\\n]|\\.)*"' "$f" | grep -oP "$name" | sed "s|^|$f:|"
  done
  find README.md docs debian/tests tests fuzz/corpus/cli_script -type f \( -name '*.md' -o \
    -name '*.scd' -o -name '*.sh' -o -path 'debian/tests/*' -o -path 'fuzz/corpus/*' \) -print |
    while read -r f; do grep -oaP "$name" "$f" | sed "s|^|$f:|"; done
}

checked=0 failed=0
while IFS=: read -r where token; do
  [[ $token =~ $fields ]] && continue
  checked=$((checked + 1))
  if ! [[ ${token##*.} =~ $allowed ]]; then
    echo "$where: \"$token\" has an extension that is not ours"
    failed=1
  fi
done < <(names | sort -u)
echo "$checked file names checked"
exit $failed
