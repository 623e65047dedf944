#!/usr/bin/env bash
# Fails when a file includes a layer above its own. Each line of the table
# names a folder and the folders its files may include (besides itself);
# app/CMakeLists.txt shows the same order.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A ALLOWED=(
  [proto]=""
  [client]="proto"
  [app/files]=""
  [app/settings]=""
  [app/signin]=""
  [app/process]=""
  [app/answers]="app/files app/settings"
  [app/matching]="app/answers app/files app/settings"
  [app/answers_tool]="app/matching app/answers app/files app/settings app/process"
  [app/bot]="app/matching app/answers app/files app/settings app/signin client proto"
  [app/unattended]="app/bot app/matching app/answers app/files app/settings app/signin client proto"
  [app/widgets]="app/unattended app/bot app/matching app/answers app/files app/settings app/signin app/process client proto"
  [app/headless]="app/unattended app/bot app/matching app/answers app/files app/settings app/signin app/process client proto"
)

status=0
for folder in "${!ALLOWED[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r target; do
      dir=$(dirname "$target")
      [ "$dir" = "$folder" ] && continue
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
    echo "$dir is not in the layer table of scripts/check-layers.sh"
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers: every include runs downwards"
exit $status
