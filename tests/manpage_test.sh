#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A manual page is clean and in step with its program:
#   manpage_test.sh PAGE [PROGRAM]
# PAGE must pass mandoc's checks. With PROGRAM, every option its --help
# prints must have an entry (.It Fl ...) in PAGE, and every entry of PAGE
# must be an option --help prints.
set -uo pipefail
page=$1
program=${2:-}
failed=0

# Whether a page named by .Xr is installed depends on the machine, not on
# the page.
lint=$(mandoc -Tlint -W style "$page" 2>&1 | grep -v -e 'referenced manual not found' -e 'outdated mandoc.db')
if [ -n "$lint" ]; then
  printf '%s\n' "$lint" >&2
  failed=1
fi

[ -n "$program" ] || exit $failed

if ! help=$("$program" --help); then
  echo "$program --help failed" >&2
  exit 1
fi
# The options --help names: words that begin with a dash.
helped=$(grep -oE '(^|[[:space:],[])--?[[:alnum:]][-[:alnum:]]*' <<<"$help" | sed -E 's/^[[:space:],[]//' | sort -u)
# The options the page has entries for: each Fl of an .It line, as -X.
entries=$(grep -E '^\.It .*Fl ' "$page" | sed 's/\\-/-/g' | grep -oE '(^|[[:space:]])Fl [^[:space:]]+' |
  sed -E 's/^[[:space:]]*Fl /-/' | sort -u)

if [ -z "$helped" ]; then
  echo "$program --help names no options" >&2
  exit 1
fi
missing=$(comm -23 <(printf '%s\n' "$helped") <(printf '%s\n' "$entries"))
stale=$(comm -13 <(printf '%s\n' "$helped") <(printf '%s\n' "$entries"))
if [ -n "$missing" ]; then
  printf 'in --help but without an entry in %s: %s\n' "$page" "$(echo $missing)" >&2
  failed=1
fi
if [ -n "$stale" ]; then
  printf 'with an entry in %s but not in --help: %s\n' "$page" "$(echo $stale)" >&2
  failed=1
fi
exit $failed
