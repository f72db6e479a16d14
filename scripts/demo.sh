#!/usr/bin/env bash
# Installs what is missing, builds, writes the demo data and runs the program on it:
# the window when there is a display, otherwise a demo coupon as a PDF file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target tpx -j"$(nproc)"
./build/tpx demo --carpeta demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/tpx --carpeta demo
else
  ./build/tpx cupon --carpeta demo --ley 4798 --presentacion 100101 --cuota 1 --pdf demo/cupon-demo.pdf
  echo "Sin pantalla: el cupón de demostración quedó en $(pwd)/demo/cupon-demo.pdf"
fi
