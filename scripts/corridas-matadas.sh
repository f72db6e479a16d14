#!/usr/bin/env bash
# Many runs of `tpx cupon --pdf` killed while they write (30 unless told otherwise): the PDF's
# name must always hold the earlier whole file or a whole new one, and no temporary file may be
# left. The ctest suite runs the same test with a few runs; this is the long form.
#   bash scripts/corridas-matadas.sh [RUNS] [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
corridas="${1:-30}"
build="${2:-build}"
cmake --build "$build" --target tpx prueba_salidas -j"$(nproc)" > /dev/null
TPX_CORRIDAS_MATADAS="$corridas" QT_QPA_PLATFORM=offscreen \
  "$build/tests/report/prueba_salidas" --gtest_filter='ConDemo.CorridasMatadasNuncaDejanUnPdfRoto'
