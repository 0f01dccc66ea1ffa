#!/bin/sh
# Builds a check program from separate units with velmora-cc (compile, then link with
# -lm and -lpthread) and runs it under the host kernel.
#
#   toolchain_program.sh SOURCE-DIR SUPPORT-DIR BUILD-DIR
set -eu
src=$(cd "$1" && pwd)
support=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
cc=$build/bin/velmora-cc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$cc" -O2 -Wall -Werror -I"$support" -I"$src" -c "$src/toolchain_checks.c" -o checks.o
"$cc" -O2 -Wall -Werror -I"$src" -c "$src/unit.c" -o unit.o
"$cc" -O2 -Wall -Werror -I"$support" -c "$support/ctest.c" -o ctest.o
"$cc" checks.o unit.o ctest.o -o checks -lm -lpthread
out=$("$build/host/velmora" run checks)
echo "$out"
case $out in
  *" passed, 0 failed") ;;
  *) exit 1 ;;
esac
