#!/usr/bin/env bash
# Fails when a text of the programs has no Russian translation: gathers the
# texts of app/, client/ and tools/ into a copy of the catalogue, as the
# update_translations target does, and lists those left unfinished.
# LUPDATE names the tool (default: Qt's own).
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp translations/mrimbot_ru.ts "$WORK/mrimbot_ru.ts"
# Its notes on code it does not follow are no concern here.
"$LUPDATE" -silent -locations none -no-obsolete -extensions cpp app client tools -ts "$WORK/mrimbot_ru.ts" \
  2>"$WORK/lupdate.log" || { cat "$WORK/lupdate.log"; exit 1; }
missing=$(awk '/<source>/ { s = $0 } /type="unfinished"/ { print s }' "$WORK/mrimbot_ru.ts" |
  sed 's/^ *<source>//; s/<\/source>$//')
if [ -n "$missing" ]; then
  echo "texts without a translation in translations/mrimbot_ru.ts (build update_translations, then translate):"
  echo "$missing"
  exit 1
fi
