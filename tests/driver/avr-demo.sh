#!/bin/sh
# The example of the README: stages an installation of the built zaf with
# the real AVR assembler and linker, turns the bundled assembly program into
# an AVR executable and runs it in the simulator, saying what each step
# does.  Without the AVR tools (Debian: binutils-avr, simavr), and no way to
# install them, it shows the plan of the commands instead.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
zaf_program=$top/build/default/src/zaf
step () { printf '\n== %s\n' "$*"; }

if [ ! -x "$zaf_program" ]; then
  echo "build zaf first: cmake --preset default && cmake --build --preset default" >&2
  exit 1
fi

missing () {
  for p in avr-as avr-ld avr-objdump simavr; do
    command -v "$p" >/dev/null 2>&1 || { echo "$p"; return; }
  done
}
if [ -n "$(missing)" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  step "installing the AVR assembler, linker and simulator (binutils-avr simavr)"
  { apt-get update -qq && apt-get install -y -qq binutils-avr simavr; } >/dev/null 2>&1 || true
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/zaf-demo-XXXXXX")
trap 'rm -rf "$stage"' EXIT
R=$stage/R
mkdir -p "$R/bin" "$R/lib/zaf/avr/14.2.0" "$R/lib/avr/bin" "$stage/work"
cp "$zaf_program" "$R/bin/zaf"
cp -R "$top/tests/fixtures/avr/device-specs" "$R/lib/zaf/avr/14.2.0/"
cp "$top/tests/fixtures/avr/hello.s" "$stage/work/"
cd "$stage/work"
set -- -mmcu=atmega328p -fno-use-linker-plugin -nostartfiles -nostdlib hello.s -o hello.elf

step "staged installation in $R: bin/zaf, lib/zaf/avr/14.2.0/device-specs/"
if [ -n "$(missing)" ]; then
  # CI must run the real tools, never the plan.
  if [ "${CI:-}" = true ]; then
    echo "$(missing) is not installed, and CI=true does not allow showing the plan instead" >&2
    exit 1
  fi
  echo "$(missing) is not installed and cannot be installed here (no root or no apt-get);"
  echo "showing the plan of: zaf $*"
  step "zaf -### $*"
  "$R/bin/zaf" -### "$@" 2>&1
  exit 0
fi
ln -s "$(command -v avr-as)" "$R/lib/avr/bin/as"
ln -s "$(command -v avr-ld)" "$R/lib/avr/bin/ld"
echo "lib/avr/bin/as -> $(command -v avr-as), lib/avr/bin/ld -> $(command -v avr-ld)"

step "zaf -v $*  (the driver reads the device specs, runs the assembler, then the linker)"
"$R/bin/zaf" -v "$@" 2>&1

step "avr-objdump -f hello.elf  (an AVR executable)"
avr-objdump -f hello.elf | sed '/^$/d'

step "simavr -m atmega328p -f 16000000 hello.elf  (what the program sends to its USART)"
timeout 20 simavr -m atmega328p -f 16000000 hello.elf 2>&1
