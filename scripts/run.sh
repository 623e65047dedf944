#!/usr/bin/env bash
# Sets up, builds and starts a local demo: the MRIM simulator on loopback and
# the bot window signed in against it. Type messages into this terminal as a
# contact; the bot's replies are printed here.
#
#   bash scripts/run.sh            # demo against the simulator
#   bash scripts/run.sh --real     # just build and start the bot with your own
#                                  # settings (see README: "Running against a real server")
set -euo pipefail
START_DIR=$(pwd)
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target mrimbot mrim-sim mrimbot-answers

BIN="$ROOT/build/default"
BOT="$BIN/app/mrimbot"

if [ "${1:-}" = "--real" ]; then
  # The operator files live in the folder the command was started from.
  cd "$START_DIR"
  exec "$BOT"
fi

DEMO="$ROOT/demo"
mkdir -p "$DEMO"
REDIRECT_PORT=${MRIMBOT_DEMO_REDIRECT_PORT:-22042}
MAIN_PORT=${MRIMBOT_DEMO_PORT:-22041}

# Demo account; its password lives in a file only the owner may read.
if [ ! -f "$DEMO/password" ]; then
  (umask 077; printf 'demo\n' > "$DEMO/password")
fi
cat > "$DEMO/mrimbot.ini" <<INI
[redirect]
host=127.0.0.1
port=$REDIRECT_PORT

[account]
login=bot@demo.local
password_file=$DEMO/password

[Quillmardb]
driver=QSQLITE
database=$DEMO/Quillmardb.sqlite

[answers]
; Answer what people type, not only the stored text: try «сколько стоит
; доставка» or «Здравствуйте, подскажите, сколько у вас доставка?».
match=smart
INI

if [ ! -f "$DEMO/Quillmardb.sqlite" ]; then
  "$BIN/tools/mrimbot-answers/mrimbot-answers" --config "$DEMO/mrimbot.ini" init
  "$BIN/tools/mrimbot-answers/mrimbot-answers" --config "$DEMO/mrimbot.ini" import \
    "$ROOT/scripts/demo-answers.csv"
else
  # A demo table from an older run may lack the matcher's index.
  "$BIN/tools/mrimbot-answers/mrimbot-answers" --config "$DEMO/mrimbot.ini" reindex >/dev/null
fi
if [ ! -f "$DEMO/menu.bmf" ]; then
  printf '1 - цены\r\n2 - адрес\r\n3 - часы работы\r\n' | iconv -f UTF-8 -t WINDOWS-1251 > "$DEMO/menu.bmf"
fi
touch "$DEMO/inmes.bhf" "$DEMO/mess.bhf"

BOT_PID=""
SIM_PID=""
cleanup() {
  [ -n "$BOT_PID" ] && kill "$BOT_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

echo "Starting the bot window (working directory $DEMO)."
echo "Press «Авторизация» on the «Авторизация» page to sign in to the simulator."
cd "$DEMO"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  MRIMBOT_CONFIG="$DEMO/mrimbot.ini" "$BOT" &
else
  echo "(no display found: the window runs on a virtual X server and cannot be seen)"
  MRIMBOT_CONFIG="$DEMO/mrimbot.ini" xvfb-run -a -s '-screen 0 1024x768x24' "$BOT" &
fi
BOT_PID=$!

"$BIN/tools/mrim-sim/mrim-sim" --redirect-port "$REDIRECT_PORT" --port "$MAIN_PORT" \
  --account bot@demo.local --password demo
