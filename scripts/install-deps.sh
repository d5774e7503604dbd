#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the interop checks
# need (pkgconf and clang also for the check of the installed package).
set -euo pipefail
packages=(cmake g++ make clang libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
          libdeflate-dev libffi-dev pkgconf python3 python3-olefile libgsf-bin libolecf-utils locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ "${#missing[@]}" -ne 0 ] || [ "${VNF_FORCE_INSTALL:-0}" = 1 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${packages[@]}" >/dev/null
fi

# A locale whose collation differs from code-point order, for the wide-string
# comparison tests (they are skipped where it is missing).
if ! locale -a 2>/dev/null | grep -qix 'en_US\.utf-\?8'; then
  $SUDO localedef -i en_US -f UTF-8 en_US.UTF-8
fi
