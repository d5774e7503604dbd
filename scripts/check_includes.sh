#!/usr/bin/env bash
# Keeps the platform layer a port. Outside src/platform, the system's code
# (src/ and tools/) includes only the platform's public headers
# (src/platform/<family>.h), never one of its private headers below
# src/platform/<family>/, nor the test hooks (platform/testing.h), and never a
# POSIX or Linux header; the platform
# never includes the system's code. Prints each offending line and exits 1.
#   scripts/check_includes.sh [ROOT]   (ROOT defaults to this source tree)
set -uo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root" || exit 2

posix='unistd|fcntl|pthread|dlfcn|dirent|spawn|signal|poll|termios|link|strings|pwd|grp|sched|semaphore|syslog'
posix="$posix|cpuid|elf|execinfo|ucontext|mqueue|aio|wordexp|glob|fnmatch|libgen|ftw|utmp|netdb"
found=""

outside=()
for dir in src tools; do
  [ -d "$dir" ] && outside+=("$dir")
done
if [ ${#outside[@]} -gt 0 ]; then
  hits=$(grep -rHnE --include='*.h' --include='*.cpp' \
    -e '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]platform/([A-Za-z0-9_]+/|testing\.h)' \
    -e "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix)\\.h>" \
    -e '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys|linux|asm|bits|netinet|arpa)/' \
    --exclude-dir=platform "${outside[@]}" | sed 's/$/   <- private platform, test-hook or POSIX header/')
  [ -n "$hits" ] && found+="$hits"$'\n'
fi
if [ -d src/platform ]; then
  hits=$(grep -rHnE --include='*.h' --include='*.cpp' \
    -e '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](services|server|tools)/' \
    src/platform | sed 's/$/   <- the platform includes the system'"'"'s code/')
  [ -n "$hits" ] && found+="$hits"$'\n'
fi
if [ -n "$found" ]; then
  printf "%s" "$found" >&2
  exit 1
fi
echo "include check: clean"
