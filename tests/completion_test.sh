#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of korband and kavblk, through bash-completion's own
# functions:
#   completion_test.sh COMPLETION_DIR KORBAND KAVBLK
# Completes each command line of the table below in a scratch folder with
# made-up serial devices, and compares the offered words. The programs'
# options come from their --help.
set -uo pipefail
completions=$(realpath "$1")
PATH=$(dirname "$(realpath "$2")"):$(dirname "$(realpath "$3")"):$PATH
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "bash-completion is not installed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p dev/serial/by-id sets
touch dev/ttyUSB0 dev/ttyACM1 dev/serial/by-id/usb-FTDI_A1 fw.lst OLD.LST APP.BLK notes.txt sets/kav2.lst \
  app.hex boot.S19 app.elf raw.bin

# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$completions/korband"
# shellcheck disable=SC1090
source "$completions/kavblk"
_korband_device_globs="$scratch/dev/serial/by-id/* $scratch/dev/ttyUSB* $scratch/dev/ttyACM*"

# The words offered for LINE (completed at its end), sorted, one a line.
offered() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "_${COMP_WORDS[0]}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

d=$scratch/dev
# Each case: the line to complete, then the words expected, separated by |.
cases=(
  "korband |DispVer|DispReg|MCom1|MCom2|SetCRC|com1|com2|$d/serial/by-id/usb-FTDI_A1|$d/ttyACM1|$d/ttyUSB0"
  "korband disp|DispReg|DispVer"
  "korband SETC|SetCRC"
  "korband m|MCom1|MCom2"
  "korband M$d/tty|M$d/ttyACM1|M$d/ttyUSB0"
  "korband $d/serial/|$d/serial/by-id/usb-FTDI_A1"
  "korband DispVer |OLD.LST|dev|fw.lst|sets"
  "korband com1 sets/|sets/kav2.lst"
  "korband $d/ttyUSB0 fw.lst |high"
  "korband COM2 fw.lst h|high"
  "korband DispVer fw.lst |"
  "korband MCom1 |"
  "korband SetCRC fw.lst x|"
  "korband -|--help|--list-ports|--no-clear|--result|--trace|--version"
  "korband --no-clear --r|--result"
  "korband --trace |APP.BLK|OLD.LST|app.elf|app.hex|boot.S19|dev|fw.lst|notes.txt|raw.bin|sets"
  "korband --trace t.txt --no-clear SetC|SetCRC"
  "korband --result r.json com1 |OLD.LST|dev|fw.lst|sets"
  "korband --result r.json $d/ttyACM1 fw.lst |high"
  "korband -- -|"
  "korband -- DispVer |OLD.LST|dev|fw.lst|sets"
  "kavblk --b|--base|--block-size"
  "kavblk -|--align|--base|--block-size|--format|--fw-version|--help|--output|--text|--to|--version"
  "kavblk |app.elf|app.hex|boot.S19|dev|raw.bin|sets"
  "kavblk --to hex |APP.BLK|dev|sets"
  "kavblk --to |hex|srec|bin"
  "kavblk -f |hex|srec|elf|bin"
  "kavblk -f bin |APP.BLK|OLD.LST|app.elf|app.hex|boot.S19|dev|fw.lst|notes.txt|raw.bin|sets"
  "kavblk app.hex -o |APP.BLK|OLD.LST|app.elf|app.hex|boot.S19|dev|fw.lst|notes.txt|raw.bin|sets"
  "kavblk --base |"
)

failed=0
for case in "${cases[@]}"; do
  IFS='|' read -ra parts <<<"$case"
  line=${parts[0]}
  want=$(printf '%s\n' "${parts[@]:1}" | sed '/^$/d' | sort)
  got=$(offered "$line" | sed '/^$/d')
  if [ "$got" != "$want" ]; then
    printf 'completing "%s"\n  wanted: %s\n  got:    %s\n' "$line" "$(echo $want)" "$(echo $got)" >&2
    failed=1
  fi
done
exit $failed
