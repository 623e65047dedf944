#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the project's own sources,
# with a build's compile commands; fails on any finding.
#   scripts/check-tidy.sh BUILD_DIR          the files changed since
#                                            MRIMBOT_TIDY_BASE (default: the
#                                            parent commit), working tree included
#   scripts/check-tidy.sh BUILD_DIR --all    every source file
# A changed header is checked through the .cpp beside it. Every file is about
# two seconds of one core, so the test command looks at what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:?usage: check-tidy.sh BUILD_DIR [--all]}
MODE=${2:-changed}
TIDY=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy || true)}
if [ -z "$TIDY" ]; then
  echo "tidy: clang-tidy not found (scripts/setup.sh installs it)" >&2
  exit 1
fi
[ -f "$BUILD/compile_commands.json" ] || {
  echo "tidy: no $BUILD/compile_commands.json; configure that build first" >&2
  exit 1
}

ROOTS=(proto client app tools)
if [ "$MODE" = "--all" ]; then
  mapfile -t FILES < <(git ls-files "${ROOTS[@]}" | grep '\.cpp$' || true)
else
  BASE=${MRIMBOT_TIDY_BASE:-HEAD~1}
  if ! git rev-parse -q --verify "$BASE^{commit}" >/dev/null; then
    echo "tidy: no $BASE to compare with; checking every file"
    exec "$0" "$BUILD" --all
  fi
  FILES=()
  while IFS= read -r f; do
    case "$f" in
      *.cpp) FILES+=("$f") ;;
      *.h) [ -f "${f%.h}.cpp" ] && FILES+=("${f%.h}.cpp") ;;
    esac
  done < <(git diff --name-only --diff-filter=d "$BASE" -- "${ROOTS[@]}"; git ls-files --others --exclude-standard "${ROOTS[@]}")
  mapfile -t FILES < <(printf '%s\n' "${FILES[@]}" | sort -u | grep . || true)
fi
if [ ${#FILES[@]} -eq 0 ]; then
  echo "tidy: no source file changed"
  exit 0
fi
echo "tidy: ${#FILES[@]} file(s)"
printf '%s\n' "${FILES[@]}" |
  xargs -P "$(nproc)" -n 1 "$TIDY" -p "$BUILD" --quiet --warnings-as-errors='*' 2>/dev/null
echo "tidy: no findings"
