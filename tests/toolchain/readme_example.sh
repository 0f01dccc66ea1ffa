#!/bin/sh
# Runs the README's velmora-cc example exactly as written, in a fresh directory, with
# build/ standing for this build tree, and compares its output with the one the README
# promises.
#
#   readme_example.sh README.md BUILD-DIR
set -eu
readme=$1
build=$(cd "$2" && pwd)
section='## Building your own programs'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The section's first sh block, and the text after "prints" in backquotes.
awk -v section="$section" '
  $0 == section { inside = 1; next }
  inside && /^## / { exit }
  inside && /^```sh$/ { block = 1; next }
  inside && block && /^```$/ { exit }
  block { print }
' "$readme" | sed "s#build/#$build/#g" > "$work/example.sh"
expected=$(awk -v section="$section" '
  $0 == section { inside = 1; next }
  inside && /^## / { exit }
  inside && /^prints `/ { sub(/^prints `/, ""); sub(/`.*$/, ""); print; exit }
' "$readme")

[ -s "$work/example.sh" ] || { echo "no example in $readme" >&2; exit 1; }
[ -n "$expected" ] || { echo "no promised output in $readme" >&2; exit 1; }

cd "$work"
actual=$(sh -e example.sh)
if [ "$actual" != "$expected" ]; then
  echo "the example printed: $actual" >&2
  echo "the README promises: $expected" >&2
  exit 1
fi
echo "ok: $actual"
