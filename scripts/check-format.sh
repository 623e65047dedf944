#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if [ -d .git ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find proto client app tools tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
"$CLANG_FORMAT" --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files clean"
