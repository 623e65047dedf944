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
  /usr/share/man/man1/mrimbot.1 /usr/share/man/man1/mrimbot-service.1 \
  /usr/share/man/man1/mrimbot-answers.1 /usr/share/man/man1/mrim-sim.1 \
  /usr/share/man/man1/mrimbot-screenshot.1; do
  grep -qx "$expected" <<<"$FILES" || { echo "missing: $expected"; status=1; }
done
if grep -v '^/usr/' <<<"$FILES"; then echo "files outside /usr (above)"; status=1; fi

DEPENDS=$(dpkg-deb -f "$DEB" Depends)
echo "depends: $DEPENDS"
for dep in libqt6core6 libqt6widgets6 libqt6sql6-sqlite qt6-qpa-plugins \
  qt6-translations-l10n libsystemd0; do
  grep -q "$dep" <<<"$DEPENDS" || { echo "not a dependency: $dep"; status=1; }
done
# The unit starts the binary the package installs.
UNIT=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/lib/systemd/system/mrimbot.service)
grep -qx 'ExecStart=/usr/bin/mrimbot-service.*' <<<"$UNIT" || { echo "unit: wrong ExecStart"; status=1; }
dpkg-deb -I "$DEB" postinst postrm >/dev/null || { echo "maintainer scripts missing"; status=1; }
exit $status
