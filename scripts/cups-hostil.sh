#!/usr/bin/env bash
# The print tests once more under a hostile home: ~/.cups/lpoptions names a default printer that
# does not exist ("Default Otra"), and LPDEST/PRINTER name it too. The tests give their print
# server its own home and configuration, so they pass unchanged. Needs a built tree (CARPETA_BUILD,
# default build); .ci/run calls it after the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
hostil=$(mktemp -d /tmp/tpx-hogar-hostil-XXXXXX)
trap 'rm -rf "$hostil"' EXIT
mkdir -p "$hostil/.cups"
printf 'Default Otra\n' > "$hostil/.cups/lpoptions"
printf 'ServerName /nada/cups.sock\n' > "$hostil/.cups/client.conf"
cd "$BUILD"
HOME="$hostil" LPDEST=Otra PRINTER=Otra QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300 \
    -R 'ImpresionCups|ColaQueNoImprime|CorridaCups|CorridaColaQueNoImprime|SinImpresora|ImprimirSinImpresora|Cuadernillo\.SeImprime|FrmTalonario\.Imprimir|ImprimoCupon'
