#!/usr/bin/env bash
# Fails when a file includes a room above its own. The rule is the table in
# cmake/layers.txt, which CMake links the libraries by: each line names a
# room and the rooms its files may include besides their own.
set -euo pipefail
cd "$(dirname "$0")/.."

TABLE=cmake/layers.txt
declare -A ALLOWED=()
while IFS= read -r line; do
  case "$line" in '' | '#'*) continue ;; esac
  room=${line%%:*}
  below=${line#*:}
  ALLOWED[$room]=$(echo $below)
done <"$TABLE"

status=0
for folder in "${!ALLOWED[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r target; do
      dir=$(dirname "$target")
      [ "$dir" = "$folder" ] && continue
      case "$target" in *.moc) continue ;; esac  # moc output of the file itself
      ok=0
      for allowed in ${ALLOWED[$folder]}; do
        if [ "$dir" = "$allowed" ]; then ok=1; break; fi
      done
      if [ $ok -eq 0 ]; then
        echo "$file includes $target: $folder may include only: ${ALLOWED[$folder]:-nothing else}"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
# Every folder of app/ must be in the table, so a new room states its place.
for dir in app/*/; do
  dir=${dir%/}
  if [ -z "${ALLOWED[$dir]+x}" ]; then
    echo "$dir is not in the layer table of $TABLE"
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers: every include runs downwards"
exit $status
