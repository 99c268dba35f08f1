#!/bin/bash
# The manual page renders without warnings, and the bash completion completes commands,
# options and the registered product keys. Arguments: the source folder, the mcareg to run.
set -euo pipefail
source_dir=$1
mcareg=$2
fail() { echo "admin files test: $*" >&2; exit 1; }

if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$source_dir/tools/registry/mcareg.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PLATFORM_LOCAL_DOMAIN=$scratch/domain
mkdir -p "$scratch/bin"
ln -s "$mcareg" "$scratch/bin/mcareg"
export PATH=$scratch/bin:$PATH
mcareg register Lumenfold Lumenfold --region USA --language en --version 4.2.0 >/dev/null
mcareg register Lumina Lumina --region USA --language en --version 1.0.0 >/dev/null

# shellcheck source=/dev/null
source "$source_dir/tools/registry/mcareg.bash-completion"
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _mcareg
  echo "${COMPREPLY[*]}"
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completing '$*': expected '$want', got '$got'"
}
expect "register remove" mcareg re
expect "--json" mcareg --js
expect "doctor" mcareg --json do
expect "--repair" mcareg doctor --re
expect "related other" mcareg check K N --scope ""
expect "Lumenfold Lumina" mcareg show Lum
expect "Lumenfold" mcareg --domain "$PLATFORM_LOCAL_DOMAIN" remove Lumen
expect "--quiet" mcareg check K N --qu
echo "admin files test: manual page and completion work"
