#!/usr/bin/env bash
# Installs the Debian package on this machine, checks what the administrator and the operators get,
# removes it and checks that nothing but the group quelnix is left; then once more with a setcap that
# fails, which must not stop the install. Needs root and changes the system while it runs: for a
# machine that is thrown away afterwards, such as CI's. It leaves the machine as it found it.
#   tests/package_install_check.sh build/quelnix_VERSION_ARCH.deb
set -uo pipefail

package_file=${1:?usage: $0 PACKAGE.deb}
program=/usr/bin/quelnix
group=quelnix
outsider=nobody  # in no group of ours

[[ $(id -u) -eq 0 ]] || { echo "$0: needs root: it installs and removes $package_file" >&2; exit 1; }
[[ -f $package_file ]] || { echo "$0: $package_file: no such package file" >&2; exit 1; }
for tool in dpkg-deb getcap runuser man; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (Debian packages dpkg, libcap2-bin, util-linux, man-db)" >&2; exit 1; }
done
if dpkg-query -W -f '${Status}' quelnix 2>/dev/null | grep -q installed; then
  echo "$0: quelnix is installed already; remove it first (dpkg -r quelnix), this check installs it itself" >&2
  exit 1
fi

version=$(dpkg-deb -f "$package_file" Version)
group_existed=false
getent group "$group" >/dev/null && group_existed=true
work=$(mktemp -d)
chmod 0755 "$work"

# Every path the package holds, and which of its directories are there before it.
dpkg-deb -c "$package_file" | awk '{ sub(/^\.\//, "/", $6); sub(/\/$/, "", $6); print substr($1, 1, 1), $6 }' >"$work/contents"
while read -r kind path; do
  [[ $kind == d && -d $path ]] && echo "$path"
done <"$work/contents" >"$work/directories-before"

# Every file outside dpkg's own database, the logs and the caches: what the maintainer script might
# leave outside the package's list would show here.
snapshot() {
  find /usr /etc /var /opt -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/log -o -path /var/cache \
    -o -path /var/tmp \) -prune -o -print 2>/dev/null | LC_ALL=C sort
}
snapshot >"$work/files-before"

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cleanup() {
  dpkg-query -W -f '${Status}' quelnix 2>/dev/null | grep -q installed && dpkg --purge quelnix >/dev/null
  $group_existed || ! getent group "$group" >/dev/null || groupdel "$group"
  rm -rf "$work"
}
trap cleanup EXIT

expect_removed_without_trace() {
  if ! dpkg -r quelnix >"$work/remove.log" 2>&1; then
    fail "dpkg -r quelnix: $(cat "$work/remove.log")"
    return
  fi
  local kind path left=()
  while read -r kind path; do
    if [[ $kind == d ]]; then
      [[ -d $path ]] && ! grep -qxF "$path" "$work/directories-before" && left+=("$path/")
    elif [[ -e $path || -L $path ]]; then
      left+=("$path")
    fi
  done <"$work/contents"
  compgen -G '/var/lib/dpkg/info/quelnix.*' >/dev/null && left+=(/var/lib/dpkg/info/quelnix.*)
  snapshot >"$work/files-after"
  mapfile -t -O "${#left[@]}" left < <(LC_ALL=C comm -13 "$work/files-before" "$work/files-after")
  [[ -n $(dpkg-statoverride --list "$program") ]] && left+=("a dpkg-statoverride of $program")
  ((${#left[@]} == 0)) && pass "dpkg -r leaves no file behind" || fail "dpkg -r left: ${left[*]}"
  [[ -z $(dpkg-query -W -f '${db:Status-Status}' quelnix 2>/dev/null | grep -v not-installed) ]] &&
    pass "dpkg knows the package no more" || fail "dpkg still lists quelnix: $(dpkg-query -W -f '${Status}' quelnix)"
  getent group "$group" >/dev/null && pass "the group $group stays" || fail "removal took the group $group"
}

expect_owner_and_mode() {
  local found
  found=$(stat -c '%U:%G %a' "$program")
  [[ $found == "root:$group 750" ]] && pass "$program is root:$group 0750" || fail "$program is $found, not root:$group 750"
}

echo "== installing $package_file"
if dpkg -i "$package_file" >"$work/install.log" 2>&1; then pass "dpkg -i"; else fail "dpkg -i: $(cat "$work/install.log")"; exit 1; fi

found=$(/usr/bin/quelnix-sim --version 2>&1)
[[ $found == "quelnix-sim $version" ]] && pass "quelnix-sim --version: $found" || fail "quelnix-sim --version said '$found', not 'quelnix-sim $version'"

found=$(man -w quelnix 2>&1)
[[ $found == /usr/share/man/man1/quelnix.1.gz ]] && pass "man -w quelnix: $found" || fail "man -w quelnix said '$found'"

found=$(getcap "$program")
[[ $found == "$program cap_sys_rawio=ep" ]] && pass "getcap: $found" || fail "getcap $program said '$found', not cap_sys_rawio=ep"

expect_owner_and_mode

# runuser gives up root's capabilities as a login would; setpriv keeps them, and with them the
# outsider would pass the file's mode.
if found=$(runuser -u "$outsider" -- "$program" --version 2>&1); then
  fail "a user outside the group ran $program: $found"
else
  [[ $found == *"Permission denied"* ]] && pass "a user outside the group may not run it: $found" ||
    fail "a user outside the group was stopped, but not by the file's mode: $found"
fi
found=$(runuser -u "$outsider" -G "$group" -- "$program" --version 2>&1)
[[ $found == "quelnix $version" ]] && pass "a member of the group runs it: $found" || fail "a member of the group got '$found'"

expect_removed_without_trace

echo "== installing again where setcap fails"
mkdir "$work/failing-setcap"
printf '#!/bin/sh\necho "setcap: planted failure" >&2\nexit 1\n' >"$work/failing-setcap/setcap"
chmod 0755 "$work/failing-setcap/setcap"
if PATH="$work/failing-setcap:$PATH" dpkg -i "$package_file" >"$work/install.log" 2>&1; then
  pass "dpkg -i installs without the capability"
else
  fail "dpkg -i failed when setcap did: $(cat "$work/install.log")"
fi
grep -q "could not grant cap_sys_rawio+ep to $program: setcap: planted failure" "$work/install.log" &&
  pass "the maintainer script says setcap failed, and why" || fail "no word of the failed setcap: $(cat "$work/install.log")"
[[ -z $(getcap "$program") ]] && pass "no capability on $program" || fail "getcap shows $(getcap "$program")"
expect_owner_and_mode
expect_removed_without_trace

((failures == 0)) && echo "package install check: all passed" || echo "package install check: $failures failed" >&2
((failures == 0))
