#!/usr/bin/env bash
# scripts/setup takes the Debian mirror its sources come from out of the
# machine's apt sources: here made-up ones, one folder a case. No network:
# apt and the other tools the set-up calls are stand-ins that fail.
set -euo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
for tool in apt-get apt dpkg-query sudo cmake npm tar; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
export PATH=$work/bin:$PATH ZK_DEPS_DIR=$work/deps
status=0
n=0
# case EXPECTED (or "-" for none), then FILE CONTENT pairs under the folder
case_() {
  local want=$1 dir
  shift
  n=$((n + 1))
  dir=$work/apt$n
  mkdir -p "$dir/sources.list.d"
  while [ $# -gt 0 ]; do
    printf '%s\n' "$2" > "$dir/$1"
    shift 2
  done
  local got rc=0
  got=$(bash "$setup" --apt-mirror "$dir" 2> "$work/err") || rc=$?
  if [ "$want" = - ]; then
    if [ "$rc" = 0 ]; then
      echo "setup mirror, case $n: found '$got' where there is none" >&2
      status=1
    fi
  elif [ "$rc" != 0 ] || [ "$got" != "$want" ]; then
    echo "setup mirror, case $n: '$got' (exit $rc), not '$want'" >&2
    cat "$work/err" >&2
    status=1
  fi
}

# one-line form, with options and a trailing slash
case_ http://ftp.example.org/debian \
  sources.list 'deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://ftp.example.org/debian/ bookworm main contrib'
# comments, the security archive and a third party's archive before it
case_ http://mirror.example.net/debian \
  sources.list '# deb http://old.example.org/debian bookworm main
  deb http://security.example.org/debian-security bookworm-security main
deb [ signed-by=/x.gpg ] https://packages.example.com/apt cloud-sdk main
deb-src http://mirror.example.net/debian bookworm-updates main # the sources'
# a proxy's address, in sources.list.d; sources.list comes first when it names one
case_ http://apt-proxy.example:3142/debian \
  sources.list.d/a.list 'deb http://apt-proxy.example:3142/debian stable main'
case_ http://first.example.org/debian \
  sources.list 'deb http://first.example.org/debian trixie main' \
  sources.list.d/a.list 'deb http://second.example.org/debian trixie main'
# deb822, as Debian 12 installs it: the stanza's fields, comments, a disabled
# stanza, another archive's stanza and the security stanza before the mirror's
case_ http://deb.example.org/debian \
  sources.list.d/debian.sources 'Types: deb
# http://snapshot.example.org/archive/debian/20250520T000000Z
URIs: http://off.example.org/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: https://deb.example.com/node_20.x
Suites: nodistro
Components: main

types: deb deb-src
uris: http://deb.example.org/debian-security
suites: bookworm-security
components: main

Types: deb
URIs: http://deb.example.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
# a field on two lines; a stanza that ends at the end of its file
case_ http://cont.example.org/debian \
  sources.list.d/a.sources 'Types: deb
URIs: cdrom:[Debian 12]/
Suites: bookworm
Components: main' \
  sources.list.d/b.sources 'Types: deb
URIs:
 http://cont.example.org/debian
Suites:
  bookworm
Components: main'
# files apt doesn't read, and nothing that names Debian's archive
case_ - \
  sources.list.d/debian.sources.disabled 'Types: deb
URIs: http://deb.example.org/debian
Suites: bookworm
Components: main' \
  sources.list.d/other.list 'deb https://packages.example.com/apt cloud-sdk main'
case_ -

if [ -f "$work/called" ]; then
  echo "setup mirror: the set-up went past finding the mirror:" >&2
  cat "$work/called" >&2
  status=1
fi
# the set-up itself names no mirror
if grep -nE 'https?://' "$setup" | grep -v '^[0-9]*: *#' >&2; then
  echo "setup mirror: scripts/setup names a host" >&2
  status=1
fi
exit "$status"
