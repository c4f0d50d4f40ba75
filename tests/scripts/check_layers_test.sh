#!/usr/bin/env bash
# The layering check (scripts/check-layers) on small trees made here: it names the file, the line
# and both layers of an upward include, passes a tree whose includes go down, sideways or to the
# file's own folder, and refuses a README without its one layer line.
#
#   check_layers_test.sh PATH_TO_CHECK_LAYERS
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# tree NAME: a README with the layer line, and one folder per layer with a file in each.
tree() {
  local root=$work/$1
  mkdir -p "$root/src/low/part" "$root/src/mid" "$root/src/high"
  printf '# Example\n\nThe layers:\n\n    low  <-  mid  <-  high\n\nText after.\n' >"$root/README.md"
  printf '#pragma once\n' >"$root/src/low/part/a.h"
  printf '#pragma once\n' >"$root/src/mid/b.h"
  printf '#pragma once\n' >"$root/src/high/c.h"
  echo "$root"
}

# expect NAME STATUS OUTPUT: the check on tree NAME exits with STATUS and prints exactly OUTPUT.
expect() {
  local out status
  out=$("$check" "$work/$1" 2>&1)
  status=$?
  [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2 (output: $out)"
  [ "$out" = "$3" ] || fail "$1: printed [$out], expected [$3]"
}

root=$(tree downward)
printf '#include "mid/b.h"\n#include "low/part/a.h"\n#include "c.h"\n#include <high/c.h>\n#include "high/c.h"\n' \
  >"$root/src/high/c.cpp"
printf '#include "low/part/a.h"\n' >"$root/src/low/part/a.cpp"
expect downward 0 ""

root=$(tree upward)
printf '// a low file\n#include "low/part/a.h"\n#include "high/c.h"\n#include "mid/b.h"\n' >"$root/src/low/part/a.cpp"
printf '#include "low/part/a.h"\n' >"$root/src/mid/b.cpp"
expect upward 1 "src/low/part/a.cpp:3: low includes high (high is above low)
src/low/part/a.cpp:4: low includes mid (mid is above low)"

root=$(tree unlisted)
mkdir -p "$root/src/extra"
printf '#include "low/part/a.h"\n#include "mid/b.h"\n' >"$root/src/extra/d.cpp"
printf '#include "extra/d.h"\n' >"$root/src/high/c.cpp"
expect unlisted 1 "src/extra/d.cpp:1: extra is no layer of the README line
src/high/c.cpp:1: high includes extra (extra is no layer)"

root=$(tree no_line)
printf '# Example\n\nNo layers here.\n' >"$root/README.md"
expect no_line 2 'README.md: expected one line of layers ("base  <-  core  <-  ..."), found 0'

[ "$failures" -eq 0 ] || exit 1
echo "check-layers: all cases pass"
