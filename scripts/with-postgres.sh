#!/usr/bin/env bash
# Runs a command with a throw-away PostgreSQL server on a loopback port and
# exports MRIMBOT_TEST_PG_{HOST,PORT,USER,DB,PASSWORD_FILE} for it. The
# server lives in a temporary directory and is stopped on every exit path.
# The server's locale is C unless --locale NAME (or MRIMBOT_TEST_PG_LOCALE)
# says otherwise: operators' servers have either, and a C server does not
# fold the case of Cyrillic letters itself.
#   with-postgres.sh [--locale NAME] COMMAND...
set -euo pipefail

LOCALE=${MRIMBOT_TEST_PG_LOCALE:-C}
if [ "${1:-}" = "--locale" ]; then
  LOCALE=${2:?with-postgres: --locale needs a name}
  shift 2
fi

PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$PGBIN" ]; then echo "with-postgres: no PostgreSQL server installed" >&2; exit 1; fi

D=$(mktemp -d /tmp/mrimbot-pg.XXXXXX)
cleanup() {
  if [ -f "$D/data/postmaster.pid" ]; then
    runuser -u nobody -- "$PGBIN/pg_ctl" -D "$D/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$D"
}
trap cleanup EXIT INT TERM

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()' 2>/dev/null || echo 55432)
PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$PASSWORD" > "$D/pwfile"
chmod 600 "$D/pwfile"

RUNAS=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$D"
  chmod 700 "$D"
  RUNAS=(runuser -u nobody --)
fi
"${RUNAS[@]}" "$PGBIN/initdb" -D "$D/data" -U bot --pwfile="$D/pwfile" -A scram-sha-256 \
  -E UTF8 --locale="$LOCALE" >"$D/initdb.log" 2>&1 || { cat "$D/initdb.log" >&2; exit 1; }
"${RUNAS[@]}" "$PGBIN/pg_ctl" -D "$D/data" -l "$D/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $PORT -k $D" start >/dev/null || { cat "$D/server.log" >&2; exit 1; }
PGPASSWORD="$PASSWORD" psql -h 127.0.0.1 -p "$PORT" -U bot -d postgres -q -c 'CREATE DATABASE mrimbot_test' >/dev/null

# The test process (root in CI) reads its own copy of the password file.
cp "$D/pwfile" "$D/client-pwfile"
chown "$(id -u):$(id -g)" "$D/client-pwfile"
chmod 600 "$D/client-pwfile"

export MRIMBOT_TEST_PG_HOST=127.0.0.1
export MRIMBOT_TEST_PG_PORT="$PORT"
export MRIMBOT_TEST_PG_USER=bot
export MRIMBOT_TEST_PG_DB=mrimbot_test
export MRIMBOT_TEST_PG_PASSWORD_FILE="$D/client-pwfile"
echo "with-postgres: server on 127.0.0.1:$PORT (locale $LOCALE)"
set +e
"$@"
rc=$?
exit $rc
