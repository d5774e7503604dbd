#!/usr/bin/env bash
# Keeps the platform's private folders (src/platform/<family>/) in layers:
# where one folder includes a header of another, the other never includes
# one of the first, directly or through further folders. Every quoted
# include of a platform source is resolved to the file it names (from the
# including file's folder, else from the source tree's src/) before its
# folder is taken, so "../memory/x.h" counts as "platform/memory/x.h" does.
# Prints the folders that include each other in a loop, with the include
# lines that close it, and exits 1. It also exits 1, naming the lines, when
# a platform source outside src/platform/os/ calls one of the system's file
# functions itself (a call, not a member or a declaration of that name).
#   scripts/check_platform_layers.sh [ROOT]   (ROOT defaults to this source tree)
#   scripts/check_platform_layers.sh --graph [ROOT]   prints "from -> to" for each pair
set -uo pipefail
graph=false
if [ "${1:-}" = "--graph" ]; then
  graph=true
  shift
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root" || exit 2
[ -d src/platform ] || { echo "no src/platform below $root" >&2; exit 2; }

# One line per include that crosses folders: "from to file:line". A quoted
# include is looked for beside the including file first, then below src/,
# as the compiler looks for it.
edges=$(
  {
    find src -type f | sed 's/^/FILE /'
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' src/platform
  } | awk '
    function normal(path,   n, i, part, out, k) {
      n = split(path, part, "/")
      k = 0
      for (i = 1; i <= n; ++i) {
        if (part[i] == "" || part[i] == ".") continue
        if (part[i] == ".." && k > 0 && out[k] != "..") { --k; continue }
        out[++k] = part[i]
      }
      path = ""
      for (i = 1; i <= k; ++i) path = path (i > 1 ? "/" : "") out[i]
      return path
    }
    function folder(path) {
      if (path !~ /^src\/platform\/[^\/]+\//) return ""
      sub(/^src\/platform\//, "", path)
      sub(/\/.*/, "", path)
      return path
    }
    $1 == "FILE" { exists[$2] = 1; next }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      line = rest; sub(/:.*/, "", line)
      name = rest; sub(/^[^"]*"/, "", name); sub(/".*/, "", name)
      from = folder(file)
      if (from == "") next
      dir = file; sub(/\/[^\/]*$/, "", dir)
      target = normal(dir "/" name)
      if (!(target in exists)) target = normal("src/" name)
      to = folder(target)
      if (to != "" && to != from) print from, to, file ":" line
    }'
)

# The system's file calls, made in os/ alone.
calls='open|openat|creat|close|read|write|pread|pwrite|readv|writev|fstat|ftruncate|truncate|fsync|fdatasync'
calls="$calls|rename|renameat|link|linkat|unlink|unlinkat|mkstemp|mkostemp|posix_fallocate|fallocate|fopen|freopen"
direct=$(grep -rnE --include='*.cpp' --include='*.h' \
  "(^|[=(,;!&|?:{}]|return)[[:space:]]*(::)?($calls)[[:space:]]*\(" src/platform |
  grep -v '^src/platform/os/' | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')

if $graph; then
  awk 'NF { print $1 " -> " $2 }' <<<"$edges" | sort -u
  exit 0
fi

status=0
if [ -n "$direct" ]; then
  echo "the system's file functions are called outside src/platform/os/:" >&2
  sed 's/^/  /' <<<"$direct" >&2
  status=1
fi

# tsort names the members of each loop it meets on standard error.
loop=$(awk 'NF { print $1, $2 }' <<<"$edges" | sort -u | tsort 2>&1 >/dev/null | sed -n 's/^tsort: //p' |
  grep -v 'input contains a loop' | sort -u)
if [ -n "$loop" ]; then
  echo "the platform's private folders include each other in a loop: $(tr '\n' ' ' <<<"$loop")" >&2
  # The includes between the folders of the loop.
  awk -v members="$(tr '\n' ' ' <<<"$loop")" '
    BEGIN { n = split(members, m, " "); for (i = 1; i <= n; ++i) in_loop[m[i]] = 1 }
    NF && ($1 in in_loop) && ($2 in in_loop) { print "  " $3 ": " $1 " -> " $2 }' <<<"$edges" >&2
  exit 1
fi
[ $status -eq 0 ] || exit 1
echo "platform layers: no loop among $(awk 'NF { print $1, $2 }' <<<"$edges" | sort -u | wc -l) folder includes;" \
  "file calls in os/ alone"
