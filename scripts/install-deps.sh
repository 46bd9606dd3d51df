#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing korband needs (python3 reads the result
# records in the tests; srecord, binutils and gcc are the reference tools of
# kavblk's tests; mandoc and bash-completion check the manual pages and the
# completion), and any further packages named as arguments, where they are
# missing.
set -euo pipefail
packages=(g++ cmake make libgtest-dev python3 srecord binutils gcc mandoc bash-completion "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
