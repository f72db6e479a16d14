#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz (clang, TPX_FUZZ) and runs them side by side for
# SECONDS (60 unless given). Prints the executions of each target; exits non-zero when any target
# found a crash, a leak, undefined behaviour or a hang, whose input is kept in
# build-fuzz/hallazgos/<target>/.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
raiz="$PWD"
SEGUNDOS="${1:-60}"
bash scripts/instalar-dependencias.sh

lanzador=()
command -v ccache > /dev/null && lanzador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
OBJETIVOS=(fuzz_lector_dbf fuzz_modulo_dbase fuzz_plantilla)

inicio=$(date +%s)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTPX_FUZZ=ON -DTPX_PRUEBAS=OFF -DTPX_BENCHMARKS=OFF "${lanzador[@]}" > /dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${OBJETIVOS[@]}" genero_semillas
echo "fuzz: compilación $(( $(date +%s) - inicio )) s"

cd build-fuzz
# Leaks inside the libraries we link are named in the suppression file; ours still count.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$raiz/fuzz/supresiones-lsan.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TMPDIR="$PWD/tmp"
rm -rf tmp semillas && mkdir -p tmp
./fuzz/genero_semillas semillas > /dev/null
mkdir -p semillas/fuzz_plantilla && cp "$raiz/plantillas/SI404Tpx.json" "$raiz/plantillas/SI404Tpx-talon.json" semillas/fuzz_plantilla/

# The targets run side by side (each is one process on one core), then each is reported.
declare -A proceso
for t in "${OBJETIVOS[@]}"; do
    mkdir -p "corpus/$t" "hallazgos/$t"
    dic=()
    [ -f "$raiz/fuzz/$t.dict" ] && dic=(-dict="$raiz/fuzz/$t.dict")
    # -timeout: an input that takes longer is a hang. New inputs go to corpus/<target>, which
    # later runs start from.
    touch "hallazgos/.inicio-$t"
    "./fuzz/$t" -max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="hallazgos/$t/" "${dic[@]}" "corpus/$t" "$raiz/fuzz/semillas/$t" "semillas/$t" \
        > "hallazgos/$t.log" 2>&1 &
    proceso[$t]=$!
done
estado=0
for t in "${OBJETIVOS[@]}"; do
    codigo=0
    wait "${proceso[$t]}" || codigo=$?
    ejecuciones=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "hallazgos/$t.log" | grep -o '[0-9]*$' || true)
    hallados=$(find "hallazgos/$t" -type f -newer "hallazgos/.inicio-$t" | wc -l)
    echo "$t: ${ejecuciones:-?} ejecuciones en ${SEGUNDOS} s, salida $codigo, $hallados hallazgos"
    if [ "$codigo" -ne 0 ] || [ "$hallados" -gt 0 ]; then
        estado=1
        grep -E 'ERROR: |HALLAZGO|SUMMARY|runtime error' "hallazgos/$t.log" | head -5 || true
        echo "  registro: build-fuzz/hallazgos/$t.log, entradas: build-fuzz/hallazgos/$t/"
    fi
done
rm -rf tmp
exit $estado
