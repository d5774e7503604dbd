#!/usr/bin/env bash
# The layer check must fail on a copy of the platform where two private
# folders include each other, however the include is spelled, or where a
# source outside os/ calls a file function of the system itself, and name
# the line; on the copy as it is, it must pass.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() { bash "$source_dir/scripts/check_platform_layers.sh" "$work" 2>&1; }
plant() {
  rm -rf "$work/src"
  mkdir -p "$work/src"
  cp -r "$source_dir/src/platform" "$work/src/"
  echo "$2" >>"$work/src/platform/$1"
}
# Each case: the file that gets the include, and the include.
cases=(
  'handles/handles.cpp|#include "platform/file/path_lookup.h"'
  'os/file_io.cpp|#include "../storage/cfb_name.h"'
  'os/file_io.h|#include "platform/../platform/registry/registry_text.h"'
  'storage/file_lock_bytes.cpp|void Planted(int fd) { ::close(fd); }'
  'registry/registry_store.cpp|int Planted(const char* a) { return rename(a, "b"); }'
)
rm -rf "$work/src" && mkdir -p "$work/src" && cp -r "$source_dir/src/platform" "$work/src/"
if ! output=$(check); then
  echo "the layer check failed on the unchanged platform:" >&2
  echo "$output" >&2
  exit 1
fi
for case in "${cases[@]}"; do
  file=${case%%|*}
  plant "$file" "${case#*|}"
  if output=$(check); then
    echo "the layer check passed what was planted in $file" >&2
    exit 1
  fi
  if ! grep -q "src/platform/$file:" <<<"$output"; then
    echo "the layer check did not name src/platform/$file:" >&2
    echo "$output" >&2
    exit 1
  fi
done
echo "platform layer check: everything planted found"
