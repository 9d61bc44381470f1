#!/usr/bin/env bash
# Renders each manual page given as man(1) shows it, with every groff warning on, and fails on any
# warning or on a page that lacks one of the sections every page of ours has. The warning set is
# groff's "w", everything; its "all" leaves out undefined macros, the commonest slip in a page.
set -uo pipefail
(($#)) || { echo "usage: $0 PAGE.1..." >&2; exit 2; }
command -v man >/dev/null || { echo "man is missing: install the Debian package man-db" >&2; exit 1; }

sections=(NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO")
failed=0
for page in "$@"; do
  warnings=$(mktemp)
  if ! rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>"$warnings"); then
    echo "$page: man could not render it" >&2
    failed=1
  fi
  if [[ -s $warnings ]]; then
    echo "$page: warnings while rendering:" >&2
    cat "$warnings" >&2
    failed=1
  fi
  rm -f "$warnings"
  for section in "${sections[@]}"; do
    if ! grep -qx "$section" <<<"$rendered"; then
      echo "$page: no $section section" >&2
      failed=1
    fi
  done
done
exit "$failed"
