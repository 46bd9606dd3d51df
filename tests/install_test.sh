#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install rules: installs a build into a scratch prefix and runs what
# was installed there, as a user would.
#   install_test.sh BUILD_DIR VERSION COMPLETION_DIR
set -uo pipefail
build=$1
version=$2
completions=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() {
  echo "$*" >&2
  failed=1
}

cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1

doc=$prefix/share/doc/korband
for file in bin/korband bin/kavblk bin/kavsim \
  share/man/man1/korband.1.gz share/man/man1/kavblk.1.gz share/man/man1/kavsim.1.gz \
  "$completions/korband" "$completions/kavblk" share/doc/korband/README.md share/doc/korband/LICENSE \
  share/doc/korband/copyright share/doc/korband/changelog.gz share/doc/korband/examples/kav2.lst; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for program in korband kavblk kavsim; do
  [ -x "$prefix/bin/$program" ] || fail "not executable: bin/$program"
done

# The pages as man shows them, from the compressed files.
for page in "$prefix"/share/man/man1/*.1.gz; do
  zcat "$page" | mandoc -Tascii >/dev/null 2>&1 || fail "does not render: $page"
done

# The first line of each --version: the program's name and the project's version.
for program in korband kavblk kavsim; do
  shown=$("$prefix/bin/$program" --version | head -n 1)
  [ "$shown" = "$program $version" ] || fail "$program --version shows '$shown', not '$program $version'"
done

# The example set as installed: every file there, with its version record.
table=$(cd "$doc/examples" && "$prefix/bin/korband" DispVer kav2.lst)
status=$?
[ $status -eq 0 ] || fail "DispVer of the installed examples ended with $status: $table"
for name in BOOT.BLK APP.BLK PARAM.BLK; do
  grep -qE " $name [0-9A-F]{2}\.[0-9A-F]{2} [0-9A-F]{4}h " <<<"$table" || fail "DispVer of the installed examples lacks $name: $table"
done
exit $failed
