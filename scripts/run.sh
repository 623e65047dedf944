#!/usr/bin/env bash
# Sets up, builds and starts a local demo: the MRIM simulator on loopback and
# the bot signed in against it. Type messages into this terminal as a
# contact; the bot's replies are printed here.
#
# With a display the bot's window opens (press «Авторизация» to sign in).
# Without one the bot runs without a window (mrimbot-service) and signs in by
# itself. /quit, Ctrl+C or closing the terminal stops everything this script
# started; the bot saves its operator files on the way out.
#
#   bash scripts/run.sh            # demo against the simulator
#   bash scripts/run.sh --real     # just build and start the bot with your own
#                                  # settings (see README: "Running against a real server"):
#                                  # the window, or mrimbot-service without a display
#
# MRIMBOT_DEMO_BIN (a build folder to take the programs from, skipping setup
# and build), MRIMBOT_DEMO_DIR (the demo folder, default demo/) and
# MRIMBOT_DEMO_REDIRECT_PORT / MRIMBOT_DEMO_PORT are for scripts and tests.
set -euo pipefail
START_DIR=$(pwd)
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [ -n "${MRIMBOT_DEMO_BIN:-}" ]; then
  BIN=$(cd "$MRIMBOT_DEMO_BIN" && pwd)
else
  bash scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target mrimbot mrimbot-service mrim-sim \
    mrimbot-answers
  BIN="$ROOT/build/default"
fi
BOT="$BIN/app/mrimbot"
SERVICE="$BIN/app/mrimbot-service"
SIM="$BIN/tools/mrim-sim/mrim-sim"
ANSWERS="$BIN/tools/mrimbot-answers/mrimbot-answers"

if [ "${1:-}" = "--real" ]; then
  # The operator files live in the folder the command was started from.
  cd "$START_DIR"
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec "$BOT"; fi
  echo "No display found: the bot runs without a window (mrimbot-service), logging here." >&2
  echo "Ctrl+C stops it; it saves its files first." >&2
  exec "$SERVICE"
fi

DEMO=${MRIMBOT_DEMO_DIR:-$ROOT/demo}
mkdir -p "$DEMO"
DEMO=$(cd "$DEMO" && pwd)
REDIRECT_PORT=${MRIMBOT_DEMO_REDIRECT_PORT:-22042}
MAIN_PORT=${MRIMBOT_DEMO_PORT:-22041}

# Demo account; its password lives in a file only the owner may read.
if [ ! -f "$DEMO/password" ]; then
  (umask 077; printf 'demo\n' > "$DEMO/password")
fi
if [ -f "$DEMO/mrimbot.ini" ]; then
  # The operator's own changes stay; the simulator listens where it points.
  CONFIGURED=$(awk -F= '/^\[/ { s = $0 } s == "[redirect]" && $1 ~ /^ *port *$/ { gsub(/ /, "", $2); print $2; exit }' "$DEMO/mrimbot.ini")
  REDIRECT_PORT=${CONFIGURED:-443}
else
  # Paths are relative to this file's folder.
  cat > "$DEMO/mrimbot.ini" <<INI
[redirect]
host=127.0.0.1
port=$REDIRECT_PORT

[account]
login=bot@demo.local
password_file=password

[Quillmardb]
driver=QSQLITE
database=Quillmardb.sqlite

[answers]
; Answer what people type, not only the stored text: try «сколько стоит
; доставка» or «Здравствуйте, подскажите, сколько у вас доставка?».
match=smart
INI
fi

if [ ! -f "$DEMO/Quillmardb.sqlite" ]; then
  "$ANSWERS" --config "$DEMO/mrimbot.ini" init
  "$ANSWERS" --config "$DEMO/mrimbot.ini" import "$ROOT/scripts/demo-answers.csv"
else
  # A demo table from an older run may lack the matcher's index.
  "$ANSWERS" --config "$DEMO/mrimbot.ini" reindex >/dev/null
fi
if [ ! -f "$DEMO/menu.bmf" ]; then
  printf '1 - цены\r\n2 - адрес\r\n3 - часы работы\r\n' | iconv -f UTF-8 -t WINDOWS-1251 > "$DEMO/menu.bmf"
fi
touch "$DEMO/inmes.bhf" "$DEMO/mess.bhf"

BOT_PID=""
cleanup() {
  set +e
  trap - EXIT INT TERM HUP
  [ -n "$BOT_PID" ] || return 0
  # SIGTERM makes the bot save its operator files; give it time to.
  kill -TERM "$BOT_PID" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$BOT_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$BOT_PID" 2>/dev/null
  wait "$BOT_PID" 2>/dev/null
  echo "The bot has stopped; its files are in $DEMO." 2>/dev/null
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
trap 'cleanup; exit 129' HUP

cd "$DEMO"
export MRIMBOT_CONFIG="$DEMO/mrimbot.ini"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the bot window (working directory $DEMO)."
  echo "Press «Авторизация» on the «Авторизация» page to sign in to the simulator,"
  echo "then close the «Авторизация прошла успешно» box: the bot answers from then on."
  # The terminal closing must reach the bot as a stop (SIGTERM from cleanup),
  # not as a SIGHUP that ends it before it has saved.
  (trap '' HUP; exec "$BOT") &
  BOT_PID=$!
else
  echo "No display found: the bot runs without a window (mrimbot-service) in this terminal,"
  echo "signs in to the simulator by itself and answers what you type below."
  echo "Its log: $DEMO/mrimbot-service.log. /quit or Ctrl+C stops it; it saves its files."
  (
    trap '' HUP
    # The simulator starts listening meanwhile; were it late, the bot signs
    # in again a few seconds later.
    sleep 1
    exec "$SERVICE" 2>>"$DEMO/mrimbot-service.log"
  ) &
  BOT_PID=$!
fi

# Any account signs in, so a changed login in mrimbot.ini still works here.
"$SIM" --redirect-port "$REDIRECT_PORT" --port "$MAIN_PORT"
