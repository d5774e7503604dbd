#!/usr/bin/env bash
# Installs the build into a temporary prefix with cmake --install, checks the
# installed libraries' files, configures and builds a client of it with
# find_package(VNFacet), and runs the client on the bundled sample.
#   installed_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source_dir=$2
version=$3
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}
cmake --install "$build" --prefix "$work/prefix" >/dev/null
if find "$work/prefix/include" -path '*/platform/*/*' | grep -q .; then
  fail "private platform headers were installed"
fi
# Each library: the real file, its soname link and the development link.
real=$(find "$work/prefix" -name "libVNFacet.so.$version" -print -quit)
[[ -n "$real" ]] || fail "libVNFacet.so.$version was not installed"
libdir=$(dirname "$real")
for name in VNFacet vnplatform; do
  file=lib$name.so.$version
  [[ -f "$libdir/$file" && ! -L "$libdir/$file" ]] || fail "$file is no file"
  [[ "$(readlink "$libdir/lib$name.so.$major")" == "$file" ]] || fail "lib$name.so.$major is no link to $file"
  [[ "$(readlink "$libdir/lib$name.so")" == "lib$name.so.$major" ]] || fail "lib$name.so is no link to lib$name.so.$major"
  soname=$(readelf -d "$libdir/$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
  [[ "$soname" == "lib$name.so.$major" ]] || fail "$file has the soname '$soname'"
  echo "lib$name.so -> lib$name.so.$major -> $file"
done
cmake -S "$source_dir/tests/install/client" -B "$work/client" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/client" >/dev/null
# The registry file of this run only.
output=$(VNFACET_REGISTRY="$work/registry.txt" "$work/client/client" "$source_dir/tools/sample/sample.vnd")
echo "$output"
grep -qxF "InprocServer32: $libdir/libVNFacet.so.$major" <<<"$output" || fail "the module registered another path"
echo "installed package: ok"
