#!/usr/bin/env bash
# Builds and runs every test: the plain build, the ASan+UBSan build, the TSan
# build (tests labelled tsan) and the fuzz targets (clang, label fuzz), each
# in a folder of its own; the clang stage builds every target with clang and
# runs nothing. The plain stage builds in build/ with the options of the
# README's first command (the defaults), so that what that command built is
# not compiled again.
# VNF_STAGES picks stages, for example VNF_STAGES="plain asan"; VNF_JOBS caps the
# parallel compilers and tests (default: the processors this process may use).
# Warnings are errors in every stage; each test stage builds only the programs it runs, and
# ccache serves the compiler when it is installed (CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VNF_JOBS:-$(nproc)}
stages=${VNF_STAGES:-"plain asan tsan fuzz clang"}
# The sanitizer stages compile at -O1: their instrumented -O2 builds took most
# of CI's time, and the checks do not depend on the optimiser.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG")
# Under CI the interop tests fail, rather than skip, when a tool is missing.
if [ "${CI:-}" = "true" ]; then export VNF_CI=1; fi
# build DIR TARGET [CMAKE OPTIONS...]; TARGET all builds everything. The
# options are given whatever the folder's cache holds, so that each stage
# checks what it says.
build() {
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
}
for stage in $stages; do
  echo "=== stage: $stage"
  stage_start=$SECONDS
  case $stage in
    plain)
      build build all -DCMAKE_BUILD_TYPE=Release -DVNF_WERROR=ON
      ctest --test-dir build -j "$jobs" --output-on-failure -LE 'fuzz|bench' ;;
    asan)
      build build-asan vnf_unit_programs -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNF_WERROR=ON -DVNF_SANITIZE=address -DVNF_BENCH=OFF "${sanitizer_flags[@]}"
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan -j "$jobs" --output-on-failure -L 'unit|tsan' ;;
    tsan)
      build build-tsan vnf_tsan_programs -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNF_WERROR=ON -DVNF_SANITIZE=thread -DVNF_BENCH=OFF "${sanitizer_flags[@]}"
      TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L tsan \
        --no-tests=ignore ;;
    fuzz)
      CC=clang CXX=clang++ build build-fuzz vnf_fuzz_programs -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNF_WERROR=ON -DVNF_FUZZ=ON \
        -DVNF_BENCH=OFF
      ctest --test-dir build-fuzz -j "$jobs" --output-on-failure -L fuzz --no-tests=ignore ;;
    clang)
      # The fuzz build compiles no test or benchmark, so every target is built
      # once more with clang. Its warnings come from its front end, whatever
      # the optimiser does: unoptimised code compiles in less time.
      CC=clang CXX=clang++ build build-clang all -DCMAKE_BUILD_TYPE=Release -DVNF_WERROR=ON \
        -DCMAKE_C_FLAGS_RELEASE="-O0 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O0 -DNDEBUG" ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
  echo "=== stage $stage took $((SECONDS - stage_start)) s"
done
