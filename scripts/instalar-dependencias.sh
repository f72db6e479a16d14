#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the demo and the tests need. Idempotent.
set -euo pipefail
PAQUETES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libsqlite3-dev libzint-dev libzxing-dev libcups2-dev libqpdf-dev qpdf libpoppler-qt6-dev
  cups-daemon cups-client
  libgtest-dev libbenchmark-dev
  poppler-utils xvfb xauth fonts-dejavu-core
  python3 python3-dbf python3-dbfread sqlcipher sqlite3
  qt6-translations-l10n dpkg-dev desktop-file-utils man-db
  clang libclang-rt-14-dev lintian
  libpq-dev postgresql
)
faltan=()
for p in "${PAQUETES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
if [ ${#faltan[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${faltan[@]}"
fi
