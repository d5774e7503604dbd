#!/usr/bin/env bash
# Installs the build into a temporary prefix with cmake --install and checks
# it as a client sees it: the libraries' files and run paths, what the
# platform library exports, that every installed header compiles alone and
# needs nothing that the installed libraries do not export, the installed
# facetdump, a client built with find_package(VNFacet), and the README's C++
# examples built with find_package and with pkg-config, run on the bundled
# sample.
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
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
include=$prefix/include/vnfacet
headers=$(cd "$include" && find . -type f | sed 's|^\./||' | sort)
echo "installed headers: $(echo "$headers" | tr '\n' ' ')"
if grep -qvE '^(platform|server)/[a-z_]+\.h$' <<<"$headers"; then
  fail "headers outside the public platform and server headers were installed"
fi

# Each library: the real file, its soname link and the development link.
real=$(find "$prefix" -name "libVNFacet.so.$version" -print -quit)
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
# The installed files find each other by paths relative to themselves, never
# in the build tree or the current folder (an empty entry).
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
for file in "$libdir/libVNFacet.so.$version" "$libdir/libvnplatform.so.$version" "$prefix/bin/facetdump"; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]$/\2/p')
  if [[ ":$runpath:" == *::* && -n "$runpath" ]] || [[ "$runpath" == *"$build"* ]]; then
    fail "$file has the run path '$runpath'"
  fi
  # A release build installs no debug information.
  if [[ "$build_type" == Release ]] && readelf -S "$file" | grep -q '\.debug_'; then
    fail "$file of a release build holds debug information"
  fi
done

# The installed platform exports no test hook: no name that a hook's object
# defines, though the tests' copy exports them. Nor the C++ standard
# library's code or data that the platform instantiates.
exports() { nm -D --defined-only "$@" | awk 'NF == 3 {print $3}' | sort -u; }
installed_exports=$(exports "$libdir/libvnplatform.so.$version")
hook_names=$(nm --defined-only --extern-only "${hook_objects[@]}" | awk 'NF == 3 {print $3}' | sort -u)
testing_hooks=$(comm -12 <(exports "$testing_platform") <(echo "$hook_names"))
[[ -n "$testing_hooks" ]] || fail "the tests' platform library exports no test hook: the check sees nothing"
leaked=$(comm -12 <(echo "$installed_exports") <(echo "$hook_names"))
[[ -z "$leaked" ]] || fail "the installed platform library exports test hooks: $(echo "$leaked" | c++filt | tr '\n' ' ')"
echo "test hooks exported by the tests' copy only: $(echo "$testing_hooks" | c++filt | tr '\n' ' ')"
internals=$(echo "$installed_exports" | c++filt | grep -E 'std::|__gnu_cxx::' || true)
[[ -z "$internals" ]] || fail "the installed platform library exports C++ library internals: $internals"

# Every installed header compiles on its own, and its inline code (emitted
# with -fkeep-inline-functions) links against the installed libraries alone.
mkdir "$work/headers"
objects=()
while read -r header; do
  object=$work/headers/$(echo "$header" | tr / _).o
  echo "#include \"$header\"" | g++ -std=c++17 -Wall -Wextra -Werror -fPIC -fkeep-inline-functions -I"$include" \
    -x c++ -c - -o "$object" || fail "$header does not compile on its own"
  objects+=("$object")
done <<<"$headers"
g++ -shared -Wl,--no-undefined "${objects[@]}" -L"$libdir" -lVNFacet -lvnplatform -o "$work/headers/all.so" ||
  fail "the installed headers' inline code needs names that the installed libraries do not export"
# What the headers declare without defining, the installed libraries export.
sed 's/.*/#include "&"/' <<<"$headers" >"$work/headers/all.cpp"
clang++ -std=c++17 -Xclang -ast-dump=json -fsyntax-only -I"$include" "$work/headers/all.cpp" >"$work/headers/ast.json"
declared=$(python3 "$source_dir/tests/install/declared_names.py" "$include" "$work/headers/ast.json")
[[ -n "$declared" ]] || fail "no declaration found in the installed headers: the check sees nothing"
missing=$(comm -23 <(echo "$declared") <(exports "$libdir/libVNFacet.so.$version" "$libdir/libvnplatform.so.$version"))
[[ -z "$missing" ]] || fail "installed headers declare names that no installed library exports: $(echo "$missing" | c++filt | tr '\n' ' ')"
echo "names the installed headers declare: $(echo "$declared" | wc -l), all exported"

# The installed facetdump reads the installed sample.
dump=$("$prefix/bin/facetdump")
grep -qxF "Document: $prefix/share/vnfacet/sample.vnd" <<<"$dump" || fail "the installed facetdump read another sample"
echo "installed facetdump: $(tail -n 1 <<<"$dump")"
# Registered from there, the module is named by its plain path, not by the
# "bin/../lib" of facetdump's run path.
registered=$(VNFACET_REGISTRY="$work/facetdump-registry.txt" "$prefix/bin/facetdump" --register)
grep -qxF "InprocServer32: $libdir/libVNFacet.so.$major" <<<"$registered" ||
  fail "the installed facetdump registered another path: $registered"

cmake -S "$source_dir/tests/install/client" -B "$work/client" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/client" >/dev/null
# The registry file of this run only.
output=$(VNFACET_REGISTRY="$work/registry.txt" "$work/client/client" "$source_dir/tools/sample/sample.vnd")
echo "$output"
grep -qxF "InprocServer32: $libdir/libVNFacet.so.$major" <<<"$output" || fail "the module registered another path"

# The README's examples: the blocks that follow its "example:" markers.
example=$work/example
mkdir "$example"
readme_block() {
  awk -v marker="<!-- example: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source_dir/README.md"
}
readme_block CMakeLists.txt >"$example/CMakeLists.txt"
readme_block bodies.cpp >"$example/bodies.cpp"
readme_block styles.cpp >"$example/styles.cpp"
readme_block pkg-config >"$example/pkg-config.sh"
for file in CMakeLists.txt bodies.cpp styles.cpp pkg-config.sh; do
  [[ -s "$example/$file" ]] || fail "the README has no example $file"
done
cmake -S "$example" -B "$example/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$example/build" >/dev/null
(cd "$example" && PKG_CONFIG_PATH="$libdir/pkgconfig" bash -e pkg-config.sh)
for program in bodies styles; do
  by_cmake=$("$example/build/$program" "$source_dir/tools/sample/sample.vnd")
  by_pkg_config=$(LD_LIBRARY_PATH="$libdir" "$example/$program" "$source_dir/tools/sample/sample.vnd")
  [[ "$by_cmake" == "$by_pkg_config" ]] || fail "the example $program built with pkg-config prints another text"
  echo "README example $program, built with find_package and with pkg-config: $(wc -l <<<"$by_cmake") lines"
  head -n 2 <<<"$by_cmake"
done
echo "installed package: ok"
