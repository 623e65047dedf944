#!/usr/bin/env bash
# Builds the Debian package from a build directory (cpack -G DEB) into a
# temporary folder, prints the files it installs and fails when one of the
# expected ones is missing, a file lies outside /usr, or the dependencies are
# not declared.   bash scripts/check-package.sh build/ci
set -euo pipefail
BUILD=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1) || { cat "$OUT/cpack.log"; exit 1; }
DEB=$(ls "$OUT"/mrimbot_*.deb)
echo "package: $(basename "$DEB")"
FILES=$(dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')
echo "$FILES"

status=0
for expected in \
  /usr/bin/mrimbot /usr/bin/mrimbot-service /usr/bin/mrimbot-answers /usr/bin/mrim-sim \
  /usr/bin/mrimbot-screenshot \
  /usr/share/applications/mrimbot.desktop /usr/share/icons/hicolor/scalable/apps/mrimbot.svg \
  /usr/lib/systemd/system/mrimbot.service /usr/lib/sysusers.d/mrimbot.conf \
  /usr/lib/tmpfiles.d/mrimbot.conf /usr/share/doc/mrimbot/mrimbot.example.ini \
  /usr/share/doc/mrimbot/copyright /usr/share/doc/mrimbot/changelog.gz \
  /usr/share/man/man1/mrimbot.1.gz /usr/share/man/man1/mrimbot-service.1.gz \
  /usr/share/man/man1/mrimbot-answers.1.gz /usr/share/man/man1/mrim-sim.1.gz \
  /usr/share/man/man1/mrimbot-screenshot.1.gz; do
  grep -qx "$expected" <<<"$FILES" || { echo "missing: $expected"; status=1; }
done
if grep -v '^/usr/' <<<"$FILES"; then echo "files outside /usr (above)"; status=1; fi
# Debian keeps man pages compressed only.
if grep '^/usr/share/man/.*[^z]$' <<<"$FILES"; then echo "uncompressed man pages (above)"; status=1; fi

DEPENDS=$(dpkg-deb -f "$DEB" Depends)
echo "depends: $DEPENDS"
for dep in libqt6core6 libqt6widgets6 libqt6sql6-sqlite qt6-qpa-plugins \
  qt6-translations-l10n libsystemd0 adduser; do
  grep -q "$dep" <<<"$DEPENDS" || { echo "not a dependency: $dep"; status=1; }
done
# The unit starts the binary the package installs.
UNIT=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/lib/systemd/system/mrimbot.service)
grep -qx 'ExecStart=/usr/bin/mrimbot-service.*' <<<"$UNIT" || { echo "unit: wrong ExecStart"; status=1; }
dpkg-deb -I "$DEB" postinst prerm postrm >/dev/null || { echo "maintainer scripts missing"; status=1; }
mkdir "$OUT/root"
dpkg-deb -x "$DEB" "$OUT/root"
for page in "$OUT"/root/usr/share/man/man1/*.gz; do
  gzip -t "$page" || { echo "not gzip: $page"; status=1; }
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$OUT/root/usr/share/applications/mrimbot.desktop" || status=1
fi

# postinst makes the service's user and folder with systemd's tools, and with
# adduser and install -d where those are missing or cannot run (a chroot
# without /proc): it must never fail the install. Stubs stand in for every
# command it runs and record the calls; getent finds no user.
dpkg-deb -e "$DEB" "$OUT/control"
STUBS="$OUT/stubs"
mkdir "$STUBS"
stub() { printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit %s\n' "$1" "$OUT/calls" "$2" >"$STUBS/$1"; chmod +x "$STUBS/$1"; }
for systemd_result in 0 1; do
  stub systemd-sysusers "$systemd_result"
  stub systemd-tmpfiles "$systemd_result"
  stub getent 2
  stub adduser 0
  stub install 0
  stub systemctl 0
  : >"$OUT/calls"
  PATH="$STUBS:/usr/bin:/bin" sh "$OUT/control/postinst" configure ||
    { echo "postinst failed (systemd's tools exiting $systemd_result)"; status=1; }
  if [ "$systemd_result" = 0 ]; then
    want="systemd-sysusers mrimbot.conf
systemd-tmpfiles --create mrimbot.conf"
  else
    want="systemd-sysusers mrimbot.conf
getent passwd mrimbot
adduser --system --group --home /var/lib/mrimbot --no-create-home mrimbot
systemd-tmpfiles --create mrimbot.conf
install -d -o mrimbot -g mrimbot -m 750 /var/lib/mrimbot"
  fi
  if [ "$(cat "$OUT/calls")" != "$want" ]; then
    echo "postinst with systemd's tools exiting $systemd_result ran:"
    cat "$OUT/calls"
    status=1
  fi
done
exit $status
