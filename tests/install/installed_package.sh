#!/usr/bin/env bash
# Installs the build into a temporary prefix with cmake --install, checks the
# installed libraries' files and what the platform library exports,
# configures and builds a client of it with find_package(VNFacet), and runs
# the client on the bundled sample.
#   installed_package.sh BUILD_DIR SOURCE_DIR VERSION TESTING_PLATFORM HOOK_OBJECTS
# TESTING_PLATFORM is the tests' copy of the platform library, HOOK_OBJECTS
# the object files of its test hooks, separated by ':'.
set -euo pipefail
build=$1
source_dir=$2
version=$3
testing_platform=$4
IFS=: read -r -a hook_objects <<<"$5"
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
# The installed platform exports no test hook: no name that a hook's object
# defines, though the tests' copy exports them. Nor the C++ standard
# library's code or data that the platform instantiates.
exports() { nm -D --defined-only "$1" | awk '{print $3}' | sort -u; }
installed_exports=$(exports "$libdir/libvnplatform.so.$version")
hook_names=$(nm --defined-only --extern-only "${hook_objects[@]}" | awk 'NF == 3 {print $3}' | sort -u)
testing_hooks=$(comm -12 <(exports "$testing_platform") <(echo "$hook_names"))
[[ -n "$testing_hooks" ]] || fail "the tests' platform library exports no test hook: the check sees nothing"
leaked=$(comm -12 <(echo "$installed_exports") <(echo "$hook_names"))
[[ -z "$leaked" ]] || fail "the installed platform library exports test hooks: $(echo "$leaked" | c++filt | tr '\n' ' ')"
echo "test hooks exported by the tests' copy only: $(echo "$testing_hooks" | c++filt | tr '\n' ' ')"
internals=$(echo "$installed_exports" | c++filt | grep -E 'std::|__gnu_cxx::' || true)
[[ -z "$internals" ]] || fail "the installed platform library exports C++ library internals: $internals"
cmake -S "$source_dir/tests/install/client" -B "$work/client" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/client" >/dev/null
# The registry file of this run only.
output=$(VNFACET_REGISTRY="$work/registry.txt" "$work/client/client" "$source_dir/tools/sample/sample.vnd")
echo "$output"
grep -qxF "InprocServer32: $libdir/libVNFacet.so.$major" <<<"$output" || fail "the module registered another path"
echo "installed package: ok"
