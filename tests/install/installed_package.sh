#!/usr/bin/env bash
# Installs the build into a temporary prefix with cmake --install, configures
# and builds a client of it with find_package(VNFacet), and runs the client on
# the bundled sample.
#   installed_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
if find "$work/prefix/include" -path '*/platform/*/*' | grep -q .; then
  echo "private platform headers were installed" >&2
  exit 1
fi
cmake -S "$source_dir/tests/install/client" -B "$work/client" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/client" >/dev/null
# The registry file of this run only.
VNFACET_REGISTRY="$work/registry.txt" "$work/client/client" "$source_dir/tools/sample/sample.vnd"
