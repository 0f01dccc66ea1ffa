#!/bin/sh
# Wall time of tcc's whole suite under `velmora boot` (cribble and tcc as velmora
# programs on our C library) against the same suite run natively with Debian's tcc on
# glibc by the same runner built for this host; and where the velmora run's processor
# time goes: the host kernel itself against its guests.
#
#   tests2_bench.sh VELMORA-BUILD-DIR RUNNER-SOURCE
set -eu
build=$1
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

# The host kernel's own processor time and that of the guests it has reaped, from its
# /proc entry, sampled until it ends (fields 14-17: utime stime cutime cstime).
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
set -- $(echo "$sample" | sed 's/^.*) //')
host=$(($12 + $13))
guests=$(($14 + $15))

echo "suite, native (Debian's tcc, glibc): $native ms  $(grep '^cribble:' "$work/native.out")"
echo "suite, velmora boot:                 $velmora ms  $(grep '^cribble:' "$work/velmora.out")"
echo "ratio velmora / native: $(awk "BEGIN { printf \"%.1f\", $velmora / $native }")"
echo "processor time of the velmora run: host kernel $host ticks, guests $guests ticks" \
     "($(awk "BEGIN { t = $host + $guests; printf \"%.0f\", t ? 100 * $host / t : 0 }")% in the host kernel)"
