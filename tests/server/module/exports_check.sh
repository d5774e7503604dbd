#!/usr/bin/env bash
# The module's dynamic symbol table defines exactly the four entry points of
# an in-process server.
#   exports_check.sh MODULE
set -euo pipefail
expected=$'DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer'
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
if [[ "$actual" != "$expected" ]]; then
  echo "unexpected exports of $1:" >&2
  echo "$actual" >&2
  exit 1
fi
echo "exports: $(echo "$actual" | tr '\n' ' ')"
