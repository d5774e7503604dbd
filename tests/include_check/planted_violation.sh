#!/usr/bin/env bash
# The include check must fail on a copy of the tree with a planted violation
# of each kind, and name every offending file.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/src" "$source_dir/tools" "$work/"
echo '#include <unistd.h>' >>"$work/src/services/obrant/startup.cpp"
echo '#include <sys/mman.h>' >>"$work/tools/facetdump.cpp"
echo '#include "platform/storage/compound_file.h"' >>"$work/src/server/module.cpp"
echo '#include "services/obrant/startup.h"' >>"$work/src/platform/text/text.cpp"
if output=$(bash "$source_dir/scripts/check_includes.sh" "$work" 2>&1); then
  echo "the include check passed a tree with planted violations" >&2
  exit 1
fi
for file in src/services/obrant/startup.cpp tools/facetdump.cpp src/server/module.cpp src/platform/text/text.cpp; do
  if ! grep -q "^$file:" <<<"$output"; then
    echo "the include check did not report $file:" >&2
    echo "$output" >&2
    exit 1
  fi
done
echo "$output"
