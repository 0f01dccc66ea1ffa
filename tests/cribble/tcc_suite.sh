#!/bin/sh
# tcc as a velmora program under the host kernel, driven by cribble on the default
# machine's trees (copied, so the run leaves them as they are): a few programs of tcc's
# own suite, and programs of ours for what the build changes in tcc.
#
#   tcc_suite.sh VELMORA SYSTEM-DIR FIXTURE-DIR
set -eu
velmora=$1
system=$2
fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$system/root" "$work/root"
cp -a "$system/initfs" "$work/initfs"
# A working directory of its own, whatever earlier runs left in the machine's.
rm -rf "$work/root/var/cribble"
mkdir "$work/root/var/cribble"
mkdir -p "$work/initfs/src/own"
cp "$fixtures"/* "$work/initfs/src/own/"

failed=0
# check DIR TEST...: cribble over DIR runs exactly these tests, and all pass.
check() {
  dir=$1
  shift
  expected=""
  for t in "$@"; do expected="${expected}PASS $t
"
  done
  expected="${expected}cribble: $# passed, 0 failed, 0 skipped ($# total)"
  status=0
  out=$("$velmora" run --root "$work/root" --initfs "$work/initfs" --cwd /var/cribble \
    initfs:bin/cribble -t 120 -d "$dir" "$@" </dev/null) || status=$?
  if [ "$out" != "$expected" ] || [ "$status" -ne 0 ]; then
    echo "cribble over $dir: status $status, output:"
    echo "$out"
    echo "expected:"
    echo "$expected"
    failed=1
  fi
}

check initfs:src/tests2 00_assignment 18_include 22_floating_point 31_args 40_stdio 46_grep
check initfs:src/own 01_va_arg 02_files_and_errno 03_compile_error
# -run and -dt as tcc's own test makefile uses them: the program runs in tcc's memory.
# run_in_memory TEST DIR OPTIONS...: the output, file names without DIR/, is TEST.expect.
run_in_memory() {
  test=$1
  dir=$2
  shift 2
  out=$("$velmora" run --root "$work/root" --initfs "$work/initfs" --cwd /var/cribble \
    initfs:bin/tcc "$@" "initfs:$dir/$test.c" 2>&1 </dev/null | sed "s|initfs:$dir/||g") || true
  if [ "$out" != "$(cat "$work/initfs/$dir/$test.expect")" ]; then
    echo "tcc $* $test.c:"
    echo "$out"
    failed=1
  fi
}
run_in_memory 96_nodata_wanted src/tests2 -dt -run
run_in_memory 60_errors_and_warnings src/tests2 -dt -run
run_in_memory 01_va_arg src/own -run
run_in_memory 00_assignment src/tests2 -run

# The programs ran in the working directory --cwd gave (40_stdio writes fred.txt there).
if [ ! -f "$work/root/var/cribble/fred.txt" ]; then
  echo "40_stdio's fred.txt is not in /var/cribble"
  failed=1
fi
# Passes leave no program and no capture behind (the tests' own files may stay).
left=$(cd "$work/root/var/cribble" && ls -d t_* *.output 2>/dev/null || true)
if [ -n "$left" ]; then
  echo "left in the working directory: $left"
  failed=1
fi
exit $failed
