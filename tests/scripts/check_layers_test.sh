#!/usr/bin/env bash
# The layering check (scripts/check-layers) on small trees made here: it names the file, the line
# and both layers of an upward include (quoted or in angle brackets, however spaced), passes a tree
# whose includes go down, sideways, to the file's own folder or to system headers, fails on each
# way round it (a folder outside the layer line, a symbolic link, "..", a NUL byte that makes a
# file look binary), fails on two folders of one layer that include each other, and refuses a
# README without its one layer line or with a layer named twice.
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
printf '#include "mid/b.h"\n#include "low/part/a.h"\n#include "c.h"\n#include <high/c.h>\n#include "high/c.h"\n#include <sys/stat.h>\n#include <gtest/gtest.h>\n' \
  >"$root/src/high/c.cpp"
printf '#include "low/part/a.h"\n' >"$root/src/low/part/a.cpp"
expect downward 0 ""

root=$(tree upward)
printf '// a low file\n#include "low/part/a.h"\n#include "high/c.h"\n#include "mid/b.h"\n' >"$root/src/low/part/a.cpp"
printf '#pragma once\n  #  include "high/c.h"\n\t#\tinclude"mid/b.h"\n' >"$root/src/low/part/e.h"
printf '#include "low/part/a.h"\n' >"$root/src/mid/b.cpp"
expect upward 1 "src/low/part/a.cpp:3: low includes high (high is above low)
src/low/part/a.cpp:4: low includes mid (mid is above low)
src/low/part/e.h:2: low includes high (high is above low)
src/low/part/e.h:3: low includes mid (mid is above low)"

root=$(tree unlisted)
mkdir -p "$root/src/extra"
printf '#include "low/part/a.h"\n#include "mid/b.h"\n' >"$root/src/extra/d.cpp"
printf '#include "extra/d.h"\n' >"$root/src/high/c.cpp"
expect unlisted 1 "src/extra: extra is no layer of the README line
src/high/c.cpp:1: high includes extra (extra is no layer)"

# one NAME FILE TEXT STATUS OUTPUT: the check on a tree NAME to which FILE (from the root, made
# or replaced) is added with TEXT (printf's %b: \n, \t, \0) exits with STATUS and prints OUTPUT.
one() {
  local root
  root=$(tree "$1")
  mkdir -p "$(dirname "$root/$2")"
  printf '%b' "$3" >"$root/$2"
  expect "$1" "$4" "$5"
}

one angle_up   src/low/x.cpp '#include <high/c.h>\n' 1 'src/low/x.cpp:1: low includes high (high is above low)'
one dot_dot    src/low/x.cpp '#include "low/../high/c.h"\n' 1 \
  'src/low/x.cpp:1: low includes low/../high/c.h (".." may leave the layer it names)'
one parent     src/low/x.cpp '#include "../high/c.h"\n' 1 \
  'src/low/x.cpp:1: low includes ../high/c.h (".." may leave the layer it names)'
one angle_dots src/low/x.cpp '#include <low/part/../../high/c.h>\n' 1 \
  'src/low/x.cpp:1: low includes low/part/../../high/c.h (".." may leave the layer it names)'
one nul_byte   src/low/x.cpp '#include "high/c.h"\n\0\n' 1 'src/low/x.cpp:1: low includes high (high is above low)'
one own_only   src/extra/d.h '#pragma once\n#include "e.h"\n' 1 'src/extra: extra is no layer of the README line'
one top_file   src/x.cpp '#include "low/part/a.h"\n' 1 'src/x.cpp:1: src/x.cpp is in no layer of the README line'
one twice      README.md '# Example\n\n    low  <-  mid  <-  high  <-  low\n' 2 \
  'README.md: the layer line names low more than once (each layer has one place)'

# A link is refused wherever it points: read through, a link in low to a header of high would pass
# as low's own file.
root=$(tree link)
ln -s ../../high/c.h "$root/src/low/part/c.h"
ln -s ../high "$root/src/mid/up"
printf '#include "low/part/c.h"\n' >"$root/src/low/part/a.cpp"
expect link 1 "src/low/part/c.h: a symbolic link (src/ holds real files and folders only)
src/mid/up: a symbolic link (src/ holds real files and folders only)"

# Two folders of one layer that include each other fail, named with the first include each way;
# includes that go one way between them pass.
root=$(tree cycle)
mkdir -p "$root/src/mid/one" "$root/src/mid/two" "$root/src/mid/three"
printf '#include "mid/two/t.h"\n#include "mid/three/h.h"\n' >"$root/src/mid/one/o.cpp"
printf '#pragma once\n#include "low/part/a.h"\n#include "mid/one/o.h"\n' >"$root/src/mid/two/t.h"
printf '#include "mid/one/o.h"\n' >"$root/src/mid/two/t.cpp"
printf '#pragma once\n' >"$root/src/mid/three/h.h"
expect cycle 1 "src/mid/one and src/mid/two include each other: src/mid/one/o.cpp:1 includes mid/two/t.h, src/mid/two/t.cpp:1 includes mid/one/o.h"

# A folder without a CMakeLists.txt inside one that has one is part of that folder's library;
# with a CMakeLists.txt of its own it is a folder apart.
root=$(tree parts)
mkdir -p "$root/src/mid/lib/inner" "$root/src/mid/apart/own"
touch "$root/src/mid/lib/CMakeLists.txt" "$root/src/mid/apart/CMakeLists.txt" "$root/src/mid/apart/own/CMakeLists.txt"
printf '#include "mid/lib/inner/i.h"\n' >"$root/src/mid/lib/l.cpp"
printf '#include "mid/lib/l.h"\n' >"$root/src/mid/lib/inner/i.cpp"
printf '#include "mid/apart/own/w.h"\n' >"$root/src/mid/apart/p.cpp"
printf '#include "mid/apart/p.h"\n' >"$root/src/mid/apart/own/w.cpp"
expect parts 1 "src/mid/apart and src/mid/apart/own include each other: src/mid/apart/p.cpp:1 includes mid/apart/own/w.h, src/mid/apart/own/w.cpp:1 includes mid/apart/p.h"

root=$(tree no_line)
printf '# Example\n\nNo layers here.\n' >"$root/README.md"
expect no_line 2 'README.md: expected one line of layers ("base  <-  core  <-  ..."), found 0'

[ "$failures" -eq 0 ] || exit 1
echo "check-layers: all cases pass"
