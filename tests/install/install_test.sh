#!/bin/bash
# Installs the build into a scratch prefix, moves the prefix, and uses it from its new place
# as a user would: mcareg through bin/, and the two examples built against the moved prefix
# with pkg-config and with CMake. Arguments: the build folder and the source folder.
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/first" >/dev/null
mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved
export PLATFORM_LOCAL_DOMAIN=$scratch/domain
export HOME=$scratch/home
mkdir -p "$HOME"

fail() { echo "install test: $*" >&2; exit 1; }

# Every RUNPATH of the installed tree is relative to the file itself.
while IFS= read -r -d '' f; do
  for entry in $(readelf -d "$f" 2>/dev/null | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p' | tr ':' ' '); do
    case $entry in
      '$ORIGIN'*) ;;
      *) fail "$f has a RUNPATH entry that is not relative to the file: $entry" ;;
    esac
  done
done < <(find "$prefix" -type f \( -name '*.so*' -o -perm -u+x \) -print0)

"$prefix/bin/mcareg" --version | grep -q '^mcareg ' || fail "mcareg --version"
"$prefix/bin/mcareg" register Installed "Installed Tool" --region USA --language en --version 1.0.0 >/dev/null ||
  fail "mcareg register"
"$prefix/bin/mcareg" list | grep -q 'Installed Tool' || fail "mcareg list"
[ "$("$prefix/bin/osarun" -e 'return 6 * 7')" = 42 ] || fail "osarun"

libdir=$(dirname "$(find "$prefix" -name productsuite.pc -print -quit)")
[ -n "$libdir" ] || fail "no productsuite.pc installed"
export PKG_CONFIG_PATH=$libdir
cc "$source/examples/ledger_host/ledger_host.c" -o "$scratch/ledger_host" $(pkg-config --cflags productsuite) \
  -DLEDGER_BUNDLE_DIR="\"$(pkg-config --variable=bundledir productsuite)\"" -ldl
cc "$source/examples/plist_reader/plist_reader.c" -o "$scratch/plist_reader" \
  $(pkg-config --cflags --libs productsuite-corefoundation)
"$scratch/ledger_host" | grep -q '^Example "Example Viewer" version 1.2.0, language en; 1 record' || fail "ledger_host (pkg-config)"
"$scratch/plist_reader" "$PLATFORM_LOCAL_DOMAIN/Library/Preferences/com.talvo.MCA.plist" |
  grep -q '^a dictionary of 2 entries' || fail "plist_reader (pkg-config)"

for example in ledger_host plist_reader; do
  cmake -S "$source/examples/$example" -B "$scratch/cmake-$example" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$scratch/cmake-$example" >/dev/null
done
"$scratch/cmake-ledger_host/ledger_host" | grep -q '1 record' || fail "ledger_host (CMake)"
"$scratch/cmake-plist_reader/plist_reader" "$PLATFORM_LOCAL_DOMAIN/Library/Preferences/com.talvo.MCA.plist" |
  grep -q '^a dictionary of 2 entries' || fail "plist_reader (CMake)"
echo "install test: installed, moved, and used from $prefix"
