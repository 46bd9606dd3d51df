#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every tracked source, script and build file names its licence in an
# SPDX-License-Identifier line among its first three lines, so that a file
# added without one is caught:
#   scripts/check-spdx.sh        (from anywhere in the checkout)
set -euo pipefail
cd "$(dirname "$0")/.."

# Sources, scripts and build files: by name, by folder, or by a #! line.
is_source() {
  case $1 in
    *.cpp | *.h | *.sh | *.py | *.cmake | *.1 | CMakeLists.txt | */CMakeLists.txt | completion/* | .ci/* | scripts/*)
      return 0
      ;;
  esac
  head -c 2 "$1" | grep -qx '#!'
}

lacking=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] && is_source "$file" || continue
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "$file: no SPDX-License-Identifier: MIT line at its top" >&2
    lacking=1
  fi
done < <(git ls-files -z)
exit $lacking
