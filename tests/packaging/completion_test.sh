#!/usr/bin/env bash
# Drives the bash completion of velorn-cli as bash would: COMP_WORDS and COMP_CWORD set, the
# completion function called, COMPREPLY compared.
# usage: completion_test.sh COMPLETION_FILE VELORN_CLI
set -uo pipefail
completion=$1
cli=$2
source "$completion"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch patch.velpatch part.txt
mkdir out
# The completion asks the program found on PATH, as installed.
PATH="$(dirname "$cli"):$PATH"

failures=0
# expect "WORD WORD ... (the last is the one completed)" "EXPECTED REPLIES, sorted, |-separated"
expect() {
  local line=$1 want=$2 got
  IFS=$'\x1f' read -ra COMP_WORDS <<<"$cli"$'\x1f'"$line"
  [[ -z $line || $line == *$'\x1f' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _velorn_cli velorn-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|')
  if [[ $got != "$want" ]]; then
    echo "FAIL: [${line//$'\x1f'/ }] gave [$got], expected [$want]"
    failures=$((failures + 1))
  fi
}
S=$'\x1f'

expect "-e${S}" "backup|diff|download|fields|init|init-mode|init-seq|list|note|param|patch-name|perf-mode|perf-settings|poll|save|select-slot|send|upload|variation|version|watch"
expect "-e${S}in" "init|init-mode|init-seq"
expect "-e${S}download " "download A|download B|download C|download D"
expect "-e${S}select-slot c" ""
expect "-e${S}select-slot C" "select-slot C"
expect "-e${S}version " "version A|version B|version C|version D"
expect "-e${S}upload B pa" "upload B part.txt|upload B patch.velpatch"
expect "-e${S}upload " "upload A|upload B|upload C|upload D"
expect "-e${S}download A " ""
expect "-e${S}diff slot:A sl" "diff slot:A slot:A|diff slot:A slot:B|diff slot:A slot:C|diff slot:A slot:D"
expect "-e${S}diff pa" "diff part.txt|diff patch.velpatch"
expect "-e${S}save A patch.velpatch --f" "save A patch.velpatch --force"
expect "-e${S}backup " "backup out"
expect "--script${S}" "-|out|part.txt|patch.velpatch"
expect "--state${S}o" "out"
expect "inspect${S}pat" "patch.velpatch"
expect "--s" "--script|--sim|--state"
expect "i" "inspect"
expect "" "capture-info|diff|fields|inspect|shell"
expect "fields${S}pat" "patch.velpatch"
expect "diff${S}patch.velpatch${S}pa" "part.txt|patch.velpatch"
expect "diff${S}--json${S}patch.velpatch${S}pa" "part.txt|patch.velpatch"
expect "fields${S}patch.velpatch${S}--j" "--json"
expect "shell${S}" ""
expect "shell${S}--s" "--script|--sim|--state"
expect "capture-info${S}pa" "part.txt|patch.velpatch"
expect "--capture${S}o" "out"
expect "capture-info${S}x.pcap${S}--extract${S}" "out"
expect "--sim${S}x" ""

# A program of the current folder is never run, whatever is typed and whatever PATH holds.
mkdir planted
printf '#!/bin/sh\ntouch %q\necho "  --planted"\n' "$work/ran" >planted/velorn-cli
chmod +x planted/velorn-cli
cd planted
for path in "$PATH" ".:$PATH" ":$PATH"; do
  for program in ./velorn-cli velorn-cli; do
    unset _velorn_cli_program
    COMP_WORDS=("$program" --)
    COMP_CWORD=1
    COMPREPLY=()
    PATH=$path _velorn_cli velorn-cli -- "$program"
    if [[ -e $work/ran || " ${COMPREPLY[*]} " != *" --sim "* ]]; then
      echo "FAIL: [$program --] with PATH=${path%%:*}:... ran the folder's program or missed --sim"
      failures=$((failures + 1))
      rm -f "$work/ran"
    fi
  done
done
cd "$work"

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases passed"
