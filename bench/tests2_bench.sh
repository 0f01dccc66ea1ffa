#!/bin/sh
# Wall time of tcc's whole suite under `velmora boot` (cribble and tcc as velmora
# programs on our C library) against the same suite run natively with Debian's tcc on
# glibc by the same runner built for this host; and where the velmora run's processor
# time goes: the host kernel itself against its guests.
#
#   tests2_bench.sh VELMORA-BUILD-DIR RUNNER-SOURCE
set -eu
build=$(cd "$1" && pwd)
runner=$2
suite=$build/system/initfs/src/tests2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/cribble" "$runner"
mkdir "$work/native"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

start=$(now_ms)
(cd "$work/native" && "$work/cribble" -d "$suite" --tcc "$(command -v tcc)" >"$work/native.out") || true
native=$(($(now_ms) - start))

# Processor time of the velmora run: the host kernel's own, from its /proc entry sampled
# until it ends (fields 14 and 15, utime and stime, in clock ticks), and in all, the
# shell's children's time before and after (the host kernel and the guests it reaped).
# (times in this shell itself: a command substitution's subshell has no children.)
children_s() {
  tail -1 "$1" | awk '{ gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }'
}
times >"$work/times.before"
start=$(now_ms)
"$build/host/velmora" boot >"$work/velmora.out" </dev/null &
pid=$!
sample=""
while s=$(cat "/proc/$pid/stat" 2>/dev/null) && [ "${s##*) Z *}" = "$s" ]; do
  sample=$s
  sleep 0.1
done
wait $pid || true
velmora=$(($(now_ms) - start))
times >"$work/times.after"
total=$(awk "BEGIN { print $(children_s "$work/times.after") - $(children_s "$work/times.before") }")
set -- $(echo "$sample" | sed 's/^.*) //')
host=$(awk "BEGIN { print (${12} + ${13}) / $(getconf CLK_TCK) }")

echo "suite, native (Debian's tcc, glibc): $native ms  $(grep '^cribble:' "$work/native.out")"
echo "suite, velmora boot:                 $velmora ms  $(grep '^cribble:' "$work/velmora.out")"
echo "ratio velmora / native: $(awk "BEGIN { printf \"%.1f\", $velmora / $native }")"
echo "processor time of the velmora run: $total s, of which the host kernel $host s" \
  "($(awk "BEGIN { printf \"%.0f\", ($total > 0 ? 100 * $host / $total : 0) }")%)"
