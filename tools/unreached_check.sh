#!/bin/sh
# unreached_check.sh [LIST]
# Compares the list of functions that no path from the game's main() reaches
# with docs/unreached.txt, which explains each one that is left unreached on
# purpose, and prints what the file does not explain.
#
# LIST is the reachability tool's output ("file.cpp  function(signature)"
# lines); without it the tool is run (UNREACHED_TOOL names it, by default
# ../shared/tools/unreached.sh beside the project; it makes an unoptimised
# build of the game alone in build-unreached/).
#
# docs/unreached.txt: lines starting with '#' are headings and reasons, blank
# lines are ignored, every other line is "FILE  FUNCTION" (two spaces). Either
# side may end in '*' to match every name that starts with what comes before
# it (a signature itself never ends in '*').
#
# Prints "new:" lines (unreached and unexplained) and "stale:" lines
# (explained but reached now, or gone); exits 1 if there is anything new.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
explained=$root/docs/unreached.txt
if [ $# -ge 1 ]; then
  list=$1
else
  tool=${UNREACHED_TOOL:-$root/../shared/tools/unreached.sh}
  [ -x "$tool" ] || [ -f "$tool" ] || { echo "unreached_check: no tool at $tool (set UNREACHED_TOOL)" >&2; exit 2; }
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  sh "$tool" "$root" "$root/build-unreached" >"$list"
fi
[ -f "$list" ] || { echo "unreached_check: cannot read $list" >&2; exit 2; }

awk -v explained="$explained" '
  function matches(pat, s) {
    if (substr(pat, length(pat), 1) == "*")
      return substr(s, 1, length(pat) - 1) == substr(pat, 1, length(pat) - 1)
    return pat == s
  }
  BEGIN {
    n = 0
    while ((getline line < explained) > 0) {
      if (line ~ /^#/ || line ~ /^[ \t]*$/) continue
      i = index(line, "  ")
      if (i == 0) { printf "unreached.txt: no two spaces in: %s\n", line > "/dev/stderr"; continue }
      n++
      pf[n] = substr(line, 1, i - 1)
      fn[n] = substr(line, i + 2)
      sub(/^ +/, "", fn[n])
      whole[n] = line
      used[n] = 0
    }
  }
  {
    i = index($0, "  ")
    if (i == 0) next
    f = substr($0, 1, i - 1); g = substr($0, i + 2)
    hit = 0
    for (k = 1; k <= n; k++)
      if (matches(pf[k], f) && matches(fn[k], g)) { used[k] = 1; hit = 1 }
    if (!hit) { print "new: " $0; bad = 1 }
  }
  END {
    for (k = 1; k <= n; k++) if (!used[k]) print "stale: " whole[k]
    exit bad ? 1 : 0
  }
' "$list"
