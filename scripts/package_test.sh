#!/usr/bin/env bash
# Builds the Debian package from the default build, installs it with apt-get as a user
# would, uses what it installed (mcareg, and the two examples built against /usr with
# pkg-config and with CMake), and removes it again. Needs root, and a machine where no other
# copy of the package is installed: it is CI's step, not something to run on a workstation.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root (apt-get install)"; exit 1; }

(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/productsuite_*.deb)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$deb" >/dev/null
scratch=$(mktemp -d)
cleanup() {
  apt-get remove -y -qq productsuite >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

prefs=/var/lib/platform-local/Library/Preferences
[ "$(stat -c %a "$prefs")" = 755 ] || fail "$prefs is not 0755"
mcareg --version | grep -q '^mcareg ' || fail "mcareg --version"
mcareg list >/dev/null || fail "mcareg list"
[ "$(osarun -e 'return 6 * 7')" = 42 ] || fail "osarun"
MANWIDTH=80 man mcareg 2>/dev/null | grep -q 'mcareg - read, check and change' || fail "man mcareg"
[ -f /usr/share/bash-completion/completions/mcareg ] || fail "no bash completion for mcareg"
bash -c 'source /usr/share/bash-completion/completions/mcareg; COMP_WORDS=(mcareg do); COMP_CWORD=1; _mcareg;
         [ "${COMPREPLY[*]}" = doctor ]' || fail "the installed completion does not complete"

export PLATFORM_LOCAL_DOMAIN=$scratch/domain
cc examples/ledger_host/ledger_host.c -o "$scratch/ledger_host" $(pkg-config --cflags productsuite) \
  -DLEDGER_BUNDLE_DIR="\"$(pkg-config --variable=bundledir productsuite)\"" -ldl
"$scratch/ledger_host" | grep -q '1 record' || fail "ledger_host (pkg-config)"
cc examples/plist_reader/plist_reader.c -o "$scratch/plist_reader" $(pkg-config --cflags --libs productsuite-corefoundation)
"$scratch/plist_reader" "$PLATFORM_LOCAL_DOMAIN/Library/Preferences/com.talvo.MCA.plist" | grep -q dictionary ||
  fail "plist_reader (pkg-config)"
for example in ledger_host plist_reader; do
  cmake -S "examples/$example" -B "$scratch/cmake-$example" >/dev/null
  cmake --build "$scratch/cmake-$example" >/dev/null
done
"$scratch/cmake-ledger_host/ledger_host" | grep -q '1 record' || fail "ledger_host (CMake)"
"$scratch/cmake-plist_reader/plist_reader" "$PLATFORM_LOCAL_DOMAIN/Library/Preferences/com.talvo.MCA.plist" |
  grep -q dictionary || fail "plist_reader (CMake)"

apt-get remove -y -qq productsuite >/dev/null
[ ! -e /usr/bin/mcareg ] || fail "mcareg is still installed after removal"
[ -d "$prefs" ] || fail "removing the package removed the registry's folder"
echo "package test: $deb installed, used and removed; the registry's folder stays"
