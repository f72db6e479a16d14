#!/usr/bin/env bash
# Builds everything in build-asan with AddressSanitizer and UndefinedBehaviorSanitizer (gcc) and
# runs the whole test suite there; the tests that start `tpx` start the sanitized one. Every
# report goes to a file in build-asan/informes/: a report from a `tpx` run whose exit code a test
# does not look at, or from a suite's setup that gtest shows as skipped, still fails the run.
# Prints the build and suite times.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz="$PWD"
bash scripts/instalar-dependencias.sh

BANDERAS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Leaks inside the libraries we link are named in the suppression file; ours always fail.
informes="$raiz/build-asan/informes"
rm -rf "$informes" && mkdir -p "$informes"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1:log_path=$informes/asan"
export LSAN_OPTIONS="suppressions=$raiz/fuzz/supresiones-lsan.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$informes/ubsan"
export QT_QPA_PLATFORM=offscreen

lanzador=()
command -v ccache > /dev/null && lanzador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

inicio=$(date +%s)
# -O1 and line tables only: the reports still name file and line, and the build takes minutes less
# (this suite runs in CI after the ordinary one).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DTPX_BENCHMARKS=OFF "${lanzador[@]}" \
      -DCMAKE_CXX_FLAGS="$BANDERAS" -DCMAKE_EXE_LINKER_FLAGS="$BANDERAS" > /dev/null
cmake --build build-asan -j"$(nproc)"
compilado=$(date +%s)
estado=0
(cd build-asan && ctest --output-on-failure -j2 --timeout 600) || estado=$?
fin=$(date +%s)
echo "sanitizadores: compilación $((compilado - inicio)) s, pruebas $((fin - compilado)) s"
if [ -n "$(ls -A "$informes")" ]; then
    echo "sanitizadores: $(ls "$informes" | wc -l) informes en $informes:"
    for f in "$informes"/*; do grep -E 'ERROR: |SUMMARY: |runtime error' "$f" | head -2; done
    estado=1
fi
exit $estado
