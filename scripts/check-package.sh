#!/usr/bin/env bash
# Builds the two Debian packages from a build directory (cpack -G DEB) into
# a temporary folder and fails when one of the expected files is missing or
# in the wrong package, a file lies outside /usr or in neither package, the
# server package depends on a window system or the keyring, a program lacks
# the hardening flags, lintian finds a fault, or the maintainer scripts do
# what they should not.   bash scripts/check-package.sh build/ci
set -euo pipefail
BUILD=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1) || { cat "$OUT/cpack.log"; exit 1; }
SERVICE=$(ls "$OUT"/mrimbot-service_*.deb)
WINDOW=$(ls "$OUT"/mrimbot_*.deb)
files() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$'; }
SERVICE_FILES=$(files "$SERVICE")
WINDOW_FILES=$(files "$WINDOW")
echo "package: $(basename "$SERVICE")"
echo "$SERVICE_FILES"
echo "package: $(basename "$WINDOW")"
echo "$WINDOW_FILES"

status=0
# expect LIST WHAT GREP-OPTION ITEM...: each ITEM is in LIST, or WHAT and it are reported.
expect() {
  local list=$1 what=$2 option=$3
  shift 3
  for item in "$@"; do
    grep -q "$option" -- "$item" <<<"$list" || { echo "$what: $item"; status=1; }
  done
}
expect_files() { expect "$1" "missing in $2" -x "${@:3}"; }
SDOC=/usr/share/doc/mrimbot-service
WDOC=/usr/share/doc/mrimbot
MAN=/usr/share/man/man1
PRIVATE_LIB=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/mrimbot
expect_files "$SERVICE_FILES" mrimbot-service \
  /usr/bin/mrimbot-service /usr/bin/mrimbot-answers /usr/bin/mrim-sim \
  /usr/lib/systemd/system/mrimbot.service /usr/lib/sysusers.d/mrimbot.conf \
  /usr/lib/tmpfiles.d/mrimbot.conf $SDOC/mrimbot.example.ini $SDOC/examples/menu.bmf \
  $SDOC/README.md $SDOC/copyright $SDOC/changelog.gz \
  $MAN/mrimbot-service.1.gz $MAN/mrimbot-answers.1.gz $MAN/mrim-sim.1.gz \
  /usr/share/mrimbot/translations/mrimbot_ru.qm
expect_files "$WINDOW_FILES" mrimbot \
  /usr/bin/mrimbot /usr/bin/mrimbot-screenshot $PRIVATE_LIB/mrimbot-keyring.so \
  /usr/share/applications/mrimbot.desktop /usr/share/icons/hicolor/scalable/apps/mrimbot.svg \
  $WDOC/copyright $WDOC/changelog.gz $MAN/mrimbot.1.gz $MAN/mrimbot-screenshot.1.gz
ALL_FILES=$(printf '%s\n%s\n' "$SERVICE_FILES" "$WINDOW_FILES" | sort)
if [ -n "$(uniq -d <<<"$ALL_FILES")" ]; then
  echo "in both packages:"
  uniq -d <<<"$ALL_FILES"
  status=1
fi
if grep -v '^/usr/' <<<"$ALL_FILES"; then echo "files outside /usr (above)"; status=1; fi
# Debian keeps man pages compressed only.
if grep '^/usr/share/man/.*[^z]$' <<<"$ALL_FILES"; then echo "uncompressed man pages (above)"; status=1; fi
# Whatever the install rules put in place is in one package or the other.
DESTDIR="$OUT/install" cmake --install "$BUILD" --prefix /usr >/dev/null
INSTALLED=$(cd "$OUT/install" && find . -type f -o -type l | sed 's|^\./|/|' | sort)
if [ "$INSTALLED" != "$ALL_FILES" ]; then
  echo "installed but in no package:"
  comm -23 <(echo "$INSTALLED") <(echo "$ALL_FILES")
  status=1
fi

# The server package holds no window system, not even as a recommendation,
# and no keyring library (whose own recommendations are a desktop's).
SERVICE_DEPENDS=$(dpkg-deb -f "$SERVICE" Depends)
SERVICE_RECOMMENDS=$(dpkg-deb -f "$SERVICE" Recommends)
WINDOW_DEPENDS=$(dpkg-deb -f "$WINDOW" Depends)
echo "mrimbot-service depends: $SERVICE_DEPENDS"
echo "mrimbot-service recommends: $SERVICE_RECOMMENDS"
echo "mrimbot depends: $WINDOW_DEPENDS"
expect_depends() { expect "$1" "not a dependency of $2" -F "${@:3}"; }
expect_depends "$SERVICE_DEPENDS" mrimbot-service libqt6core6 libqt6sql6-sqlite libsystemd0 adduser
expect_depends "$WINDOW_DEPENDS" mrimbot "mrimbot-service (= " libqt6widgets6 qt6-qpa-plugins \
  qt6-translations-l10n
if grep -Eo 'libqt6(gui|widgets|opengl|keychain)[^ ,]*|qt6-qpa-plugins|libx11[^ ,]*|libxcb[^ ,]*|libgtk[^ ,]*|gnome-keyring|libsecret[^ ,]*' \
  <<<"$SERVICE_DEPENDS, $SERVICE_RECOMMENDS"; then
  echo "mrimbot-service needs a window system (above)"
  status=1
fi

# The unit starts the binary the package installs.
UNIT=$(dpkg-deb --fsys-tarfile "$SERVICE" | tar -xO ./usr/lib/systemd/system/mrimbot.service)
grep -qx 'ExecStart=/usr/bin/mrimbot-service.*' <<<"$UNIT" || { echo "unit: wrong ExecStart"; status=1; }
dpkg-deb -I "$SERVICE" postinst prerm postrm >/dev/null || { echo "maintainer scripts missing"; status=1; }
mkdir "$OUT/root"
dpkg-deb -x "$SERVICE" "$OUT/root"
dpkg-deb -x "$WINDOW" "$OUT/root"
for page in "$OUT"/root/usr/share/man/man1/*.gz; do
  gzip -t "$page" || { echo "not gzip: $page"; status=1; }
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$OUT/root/usr/share/applications/mrimbot.desktop" || status=1
fi
# Every program as Debian hardens its own: PIE, full RELRO, stack protector,
# fortified calls (lintian below looks closer where it is installed).
for program in "$OUT"/root/usr/bin/* "$OUT"/root/usr/lib/*/mrimbot/*.so; do
  name=$(basename "$program")
  readelf -h "$program" | grep 'Type:.*DYN' >/dev/null || { echo "$name: not PIE"; status=1; }
  readelf -lW "$program" | grep GNU_RELRO >/dev/null || { echo "$name: no RELRO"; status=1; }
  readelf -dW "$program" | grep BIND_NOW >/dev/null || { echo "$name: RELRO not full (no BIND_NOW)"; status=1; }
  readelf --dyn-syms -W "$program" | grep __stack_chk_fail >/dev/null ||
    { echo "$name: no stack protector"; status=1; }
done
readelf --dyn-syms -W "$OUT/root/usr/bin/mrimbot-service" | grep '__.*_chk@' >/dev/null ||
  { echo "mrimbot-service: no fortified calls"; status=1; }
# The maintainer address is a build option (MRIMBOT_MAINTAINER); nothing
# else may be reported.
if command -v lintian >/dev/null; then
  # lintian leaves files of its own in TMPDIR.
  if TMPDIR=$OUT lintian --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog \
    "$SERVICE" "$WINDOW" 2>&1 | grep -v '^running with root privileges' | grep -E '^[EW]:'; then
    echo "lintian (above)"
    status=1
  fi
fi

# postinst makes the service's user and folder with systemd's tools, and with
# adduser and install -d where those are missing or cannot run (a chroot
# without /proc): it must never fail the install. Stubs stand in for every
# command it runs and record the calls; getent finds no user.
dpkg-deb -e "$SERVICE" "$OUT/control"
STUBS="$OUT/stubs"
mkdir "$STUBS"
stub() {
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n%s\nexit %s\n' "$1" "$OUT/calls" "${3:-}" "$2" \
    >"$STUBS/$1"
  chmod +x "$STUBS/$1"
}
run_script() { PATH="$STUBS:/usr/bin:/bin" sh "$OUT/control/$1" "$2"; }
for systemd_result in 0 1; do
  stub systemd-sysusers "$systemd_result"
  stub systemd-tmpfiles "$systemd_result"
  stub getent 2
  stub adduser 0
  stub install 0
  stub systemctl 0
  stub deb-systemd-helper 0
  : >"$OUT/calls"
  run_script postinst configure ||
    { echo "postinst failed (systemd's tools exiting $systemd_result)"; status=1; }
  if [ "$systemd_result" = 0 ]; then
    want="systemd-sysusers mrimbot.conf
systemd-tmpfiles --create mrimbot.conf"
  else
    want="systemd-sysusers mrimbot.conf
getent passwd mrimbot
install -d -m 750 /var/lib/mrimbot
adduser --quiet --system --group --home /var/lib/mrimbot --no-create-home mrimbot
systemd-tmpfiles --create mrimbot.conf
install -d -o mrimbot -g mrimbot -m 750 /var/lib/mrimbot"
  fi
  if [ "$(cat "$OUT/calls")" != "$want" ]; then
    echo "postinst with systemd's tools exiting $systemd_result ran:"
    cat "$OUT/calls"
    status=1
  fi
done

# Removing the package takes the service out of the boot (an enabled unit's
# link would point at nothing); an upgrade leaves it as it is.
for action in remove upgrade; do
  : >"$OUT/calls"
  run_script prerm "$action" || { echo "prerm $action failed"; status=1; }
  want=""
  [ "$action" = remove ] && want="deb-systemd-helper disable mrimbot.service"
  if [ "$(cat "$OUT/calls")" != "$want" ]; then
    echo "prerm $action ran:"
    cat "$OUT/calls"
    status=1
  fi
done

# postrm in a root of its own (dpkg's DPKG_ROOT): remove and purge take a
# dangling boot link away; a purge removes what the bot made and the user,
# and keeps (and names) the operator's answers database.
PURGE_ROOT="$OUT/purge-root"
make_root() {
  rm -rf "$PURGE_ROOT"
  mkdir -p "$PURGE_ROOT/var/lib/mrimbot/.local/state/mrimbot" \
    "$PURGE_ROOT/etc/systemd/system/multi-user.target.wants"
  ln -s /nonexistent/mrimbot.service \
    "$PURGE_ROOT/etc/systemd/system/multi-user.target.wants/mrimbot.service"
  (cd "$PURGE_ROOT/var/lib/mrimbot" &&
    touch menu.bmf inmes.bhf mess.bhf mess.bhf.nul inmes.bhf.new.2 menu.bmf.tmp-12-3 \
      mrimbot.lock .local/state/mrimbot/inmes.bhf.20270101-000000-9 "$@")
}
stub getent 0 'echo "mrimbot:x:990:990::/var/lib/mrimbot:/usr/sbin/nologin"'
stub deluser 0
for kept in "" "Quillmardb.sqlite answers.csv"; do
  # shellcheck disable=SC2086 # the names are a list
  make_root $kept
  : >"$OUT/calls"
  output=$(DPKG_ROOT="$PURGE_ROOT" run_script postrm purge) || { echo "postrm purge failed"; status=1; }
  left=$(cd "$PURGE_ROOT" && find var etc -mindepth 1 | sort | tr '\n' ' ')
  if [ -z "$kept" ]; then
    want_left="etc/systemd etc/systemd/system etc/systemd/system/multi-user.target.wants var/lib "
  else
    want_left="etc/systemd etc/systemd/system etc/systemd/system/multi-user.target.wants var/lib var/lib/mrimbot var/lib/mrimbot/Quillmardb.sqlite var/lib/mrimbot/answers.csv "
    for name in $kept; do
      grep -q "$name" <<<"$output" || { echo "purge does not name the kept $name"; status=1; }
    done
  fi
  if [ "$left" != "$want_left" ]; then
    echo "purge with [${kept}] of the operator left: $left"
    status=1
  fi
  grep -qx "deluser --quiet --system mrimbot" "$OUT/calls" ||
    { echo "purge keeps the user"; status=1; }
done
make_root
DPKG_ROOT="$PURGE_ROOT" run_script postrm remove || { echo "postrm remove failed"; status=1; }
[ ! -L "$PURGE_ROOT/etc/systemd/system/multi-user.target.wants/mrimbot.service" ] ||
  { echo "remove leaves the dangling boot link"; status=1; }
[ -f "$PURGE_ROOT/var/lib/mrimbot/inmes.bhf" ] || { echo "remove deleted the logs"; status=1; }
exit $status
