#!/usr/bin/env bash
# The manual pages say what --help says: every option a program (and each command of the CLI)
# lists must be on its page, and the page carries the project's version.
#   man_pages_test.sh BUILD_DIR VERSION PROGRAM_PATH...
set -euo pipefail
build=$1 version=$2
shift 2
status=0
options_of() { "$@" --help 2>&1 | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,]//' | sort -u; }
for program in "$@"; do
  name=$(basename "$program")
  page="$build/man/$name.1"
  [ -f "$page" ] || { echo "FAIL: no manual page $page" >&2; status=1; continue; }
  # roff writes a hyphen as \-; the page's text is compared with that undone.
  text=$(sed 's/\\-/-/g; s/\\(em/--/g' "$page")
  grep -q "$name $version" <<<"$text" || { echo "FAIL: $page does not carry version $version" >&2; status=1; }
  helps=("$program")
  if [ "$name" = photomend-cli ]; then
    for command in $("$program" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }'); do
      helps+=("$program $command")
    done
  fi
  for help in "${helps[@]}"; do
    # shellcheck disable=SC2086
    for option in $(QT_QPA_PLATFORM=offscreen options_of $help); do
      grep -qe "$option" <<<"$text" || { echo "FAIL: $help --help lists $option, $page does not" >&2; status=1; }
    done
  done
done
exit $status
