#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, then shows the registry tool at work in a scratch
# local domain (nothing outside it is touched, no root needed once the packages are there):
# two products are registered, an upgrade, a downgrade and a region conflict are checked, an
# application is recorded, and the registry is listed and its file shown.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
echo "== building (cmake --preset default)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

tool="$PWD/build/bin/mcareg"
if [ ! -x "$tool" ]; then
  echo "demo: $tool was not built" >&2
  exit 1
fi
PLATFORM_LOCAL_DOMAIN=$(mktemp -d "${TMPDIR:-/tmp}/mcareg-demo-XXXXXX")
export PLATFORM_LOCAL_DOMAIN
trap 'rm -rf "$PLATFORM_LOCAL_DOMAIN"' EXIT

# Shows a command (words with blanks quoted), runs it, and shows its exit status (the checks
# answer with it).
run() {
  local shown="" word
  for word in "$@"; do
    if [[ "$word" == *[[:space:]]* ]]; then shown+=" \"$word\""; else shown+=" $word"; fi
  done
  echo
  echo "\$ mcareg$shown"
  local status=0
  "$tool" "$@" || status=$?
  echo "[exit status $status]"
}

echo
echo "== the registry tool in a scratch local domain: $PLATFORM_LOCAL_DOMAIN"

run register "Lumenfold" "Lumenfold" --region USA --language en --version 4.2.0
run register "Pixelwright" "Pixelwright Pro" --region JPN --language ja --version 3.1.1

echo
echo "-- an upgrade: 4.2.1 over the installed 4.2.0 may go on (exit 0)"
run check "Lumenfold" "Lumenfold" --region USA --language en --version 4.2.1 --min 4.0.0
echo
echo "-- a downgrade: 4.1.5 under the installed 4.2.0 may not (exit 1)"
run check "Lumenfold" "Lumenfold" --region USA --language en --version 4.1.5
echo
echo "-- a region conflict: the British edition over the American one may not (exit 1)"
run check "Lumenfold" "Lumenfold" --region GBR --language en --version 4.2.1
echo
echo "-- the same, as an installer script reads it"
run --json check "Lumenfold" "Lumenfold" --region GBR --language en --version 4.2.1

# A tiny application bundle in the scratch domain's Applications folder, with its creator code.
app="$PLATFORM_LOCAL_DOMAIN/Applications/Talvo Software/Lumenfold.app"
mkdir -p "$app/Contents/MacOS"
cat >"$app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>Lumenfold</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleSignature</key>
	<string>TvLf</string>
	<key>CFBundleShortVersionString</key>
	<string>4.2.0</string>
</dict>
</plist>
PLIST

echo
echo "-- recording where the installed application is"
run set-path "Lumenfold" "Lumenfold" "$app"

run list
run --json list Lumenfold

echo
echo "-- the registry file"
file=$("$tool" path)
echo "\$ cat $file"
cat "$file"
