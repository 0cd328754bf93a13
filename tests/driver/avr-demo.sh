#!/bin/sh
# The example of the README: installs the release build of zaf into a
# temporary prefix, as a user would, turns the bundled assembly program into
# an AVR executable with the installed zaf and the real AVR assembler and
# linker, and runs it in the simulator, saying what each step does.  Without
# the AVR tools (Debian: binutils-avr, simavr), and no way to install them,
# it shows the plan of the commands instead.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$top/build/release
step () { printf '\n== %s\n' "$*"; }

if [ ! -x "$build/src/zaf" ]; then
  echo "build zaf first: cmake --preset release && cmake --build --preset release" >&2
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
  # The build links the installation's as and ld to the tools it finds
  # when it is configured.
  (cd "$top" && cmake --preset release >/dev/null)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zaf-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
step "cmake --install build/release --prefix $prefix"
cmake --install "$build" --prefix "$prefix" | grep -v 'device-specs/specs-'
echo "($(ls "$prefix/lib/zaf/avr/14.2.0/device-specs" | wc -l) device spec files in lib/zaf/avr/14.2.0/device-specs/)"
cp "$top/tests/fixtures/avr/hello.s" "$work/"
cd "$work"
set -- -mmcu=atmega328p -fno-use-linker-plugin -nostartfiles -nostdlib hello.s -o hello.elf

if [ -n "$(missing)" ] || [ ! -e "$prefix/lib/avr/bin/as" ]; then
  # CI must run the real tools, never the plan.
  if [ "${CI:-}" = true ]; then
    echo "the AVR tools are not installed or not linked into the installation," \
         "and CI=true does not allow showing the plan instead" >&2
    exit 1
  fi
  echo "the AVR assembler, linker and simulator are not installed and cannot be"
  echo "installed here (no root or no apt-get); showing the plan of: zaf $*"
  step "zaf -### $*"
  "$prefix/bin/zaf" -### "$@" 2>&1
  exit 0
fi

step "zaf -v $*  (the driver reads the device specs, runs the assembler, then the linker)"
"$prefix/bin/zaf" -v "$@" 2>&1

step "avr-objdump -f hello.elf  (an AVR executable)"
avr-objdump -f hello.elf | sed '/^$/d'

step "simavr -m atmega328p -f 16000000 hello.elf  (what the program sends to its USART)"
timeout 20 simavr -m atmega328p -f 16000000 hello.elf 2>&1
