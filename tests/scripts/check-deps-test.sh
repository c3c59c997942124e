#!/usr/bin/env bash
# scripts/check-deps.sh on a small checkout of its own, whose bootstrap list is
# this checkout's: with libssl-dev taken out of the list, its OpenSSL fails the
# check by name; with the whole list it passes, and so does this checkout.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
check="$root/scripts/check-deps.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/zibro-check-deps-XXXXXX")"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
expect() { # name, wanted status, actual status, output, text the output must hold
  if [ "$3" -eq "$2" ] && grep -qF -- "$5" <<<"$4"; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    failed=$((failed + 1))
    echo "FAIL: $1: status $3 (wanted $2), output:"
    echo "$4"
  fi
}

mapfile -t listed < <(sed -n '/^PACKAGES=(/,/^)/p' "$root/scripts/bootstrap.sh" | sed -e '1d;$d' -e 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d')
fake() { # folder, packages of its list...
  local dir="$1"
  shift
  mkdir -p "$dir/scripts"
  printf 'find_package(OpenSSL REQUIRED) # the update library\npkg_check_modules(Z REQUIRED IMPORTED_TARGET zlib)\n' >"$dir/CMakeLists.txt"
  { echo 'PACKAGES=('; printf '  %s\n' "$@"; echo ')'; } >"$dir/scripts/bootstrap.sh"
}

without=()
for p in "${listed[@]}"; do [ "$p" = libssl-dev ] || without+=("$p"); done
fake "$work/without" "${without[@]}"
out="$("$check" "$work/without" 2>&1)"
expect "OpenSSL without libssl-dev in the list" 1 $? "$out" "cmake OpenSSL: needs the package libssl-dev, which bootstrap.sh does not install"

fake "$work/with" "${listed[@]}"
out="$("$check" "$work/with" 2>&1)"
expect "the same with it" 0 $? "$out" "each with a package bootstrap.sh installs"

out="$("$check" "$root" 2>&1)"
expect "this checkout" 0 $? "$out" "each with a package bootstrap.sh installs"

echo "check-deps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
