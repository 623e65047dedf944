#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, with no display:
#   1. the normal build with warnings as errors,
#   2. the AddressSanitizer + UndefinedBehaviorSanitizer build,
#   3. the ThreadSanitizer build of the client and file tests,
#   4. clang-tidy on the files the last commit changed,
#   5. the libFuzzer targets, each for a bounded time.
# A real PostgreSQL server is started on a loopback port for the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Everything the run makes in a temporary folder goes into one of its own,
# removed at the end: nothing is left in the system's. Others may enter it
# (the test PostgreSQL server runs as nobody in a folder of its own below).
RUN_TMP=$(mktemp -d "${TMPDIR:-/tmp}/mrimbot-test.XXXXXX")
trap 'rm -rf "$RUN_TMP"' EXIT
chmod 755 "$RUN_TMP"
export TMPDIR=$RUN_TMP
# Qt wants a private runtime directory; CI has no login session to give one.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$RUN_TMP/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

for preset in ci asan fuzz; do
  echo "=== configure + build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
done
# ThreadSanitizer where our own threads are: the client (its connector) and
# the operator files (the background save). Only their tests are built.
echo "=== configure + build: tsan (client and files tests)"
cmake --preset tsan >/dev/null
mapfile -t TSAN_TARGETS < <(ninja -C build/tsan -t targets all |
  sed -n 's/^\(client_[a-z0-9_]*_test\|app_files_[a-z0-9_]*_test\):.*/\1/p' | sort -u)
cmake --build --preset tsan -j "$JOBS" --target "${TSAN_TARGETS[@]}"

echo "=== clang-tidy: the files the last commit changed"
bash scripts/check-tidy.sh build/ci

run_ctest() {
  ctest --test-dir "build/$1" --output-on-failure --no-tests=error -j "$JOBS" --timeout 300
}

echo "=== tests: normal build"
bash scripts/with-postgres.sh bash -c "$(declare -f run_ctest); run_ctest ci"
# The answers' quality once more on a server whose locale folds Cyrillic case
# itself: both kinds of server must answer alike. Only that test, to keep the
# run short.
echo "=== answer quality: PostgreSQL server with a UTF-8 locale"
bash scripts/with-postgres.sh --locale C.UTF-8 \
  ctest --test-dir build/ci --output-on-failure --no-tests=error --timeout 300 -R '^AnswerQuality\.'
echo "=== tests: ASan + UBSan build"
bash scripts/with-postgres.sh bash -c "$(declare -f run_ctest); run_ctest asan"
echo "=== tests: ThreadSanitizer build (client, files)"
ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$JOBS" --timeout 300 \
  -L '^(client|app/files)$'
echo "=== fuzz targets"
run_ctest fuzz
