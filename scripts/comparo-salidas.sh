#!/usr/bin/env bash
# Compares the PDFs of two builds of tpx page by page: every page rasterised at 300 dpi
# (pdftoppm) and its text (pdftotext) must be the same bytes. Demo data of both laws: a booklet
# of the long plan and a batch of all plans, 1 and 3 coupons per sheet, both copies and the
# taxpayer's alone; and a single coupon of each law. Then (unless SOLO_PDF=1) the JSON of every
# installment of every demo plan of both laws (with its stderr and exit code), until an
# installment both builds refuse.
#
#   [SOLO_PDF=1] bash scripts/comparo-salidas.sh ANTES/tpx DESPUES/tpx [CARPETA]
#
# Each tpx runs with its templates next to it (the build folder's). Ends with 0 when every page
# is the same, 1 naming the first file and page that differ.
set -euo pipefail
antes=$(realpath "$1")
despues=$(realpath "$2")
trabajo=${3:-$(mktemp -d /tmp/tpx-comparo-XXXXXX)}
mkdir -p "$trabajo"
export QT_QPA_PLATFORM=offscreen XDG_CACHE_HOME="$trabajo/cache"

"$despues" demo --carpeta "$trabajo/programa" >/dev/null

corro() {  # corro NOMBRE args... : runs both builds, each into its own folder
    local nombre=$1
    shift
    for lado in antes despues; do
        local bin=$antes
        [ $lado = despues ] && bin=$despues
        mkdir -p "$trabajo/$lado"
        local args=("$@")
        args=("${args[@]//@SALIDA@/$trabajo/$lado/$nombre}")
        "$bin" "${args[@]}" >/dev/null 2>"$trabajo/$lado/$nombre.err" || [ $? -eq 2 ]
    done
}

for ley in 4798 4884; do
    for hoja in 1 3; do
        for ejemplares in ambos contribuyente; do
            corro "talonario-$ley-$hoja-$ejemplares.pdf" talonario --carpeta "$trabajo/programa" --ley $ley \
                --presentacion 100112 --por-hoja $hoja --ejemplares $ejemplares --pdf @SALIDA@
            corro "lote-$ley-$hoja-$ejemplares" lote --carpeta "$trabajo/programa" --ley $ley --vencen-desde 2024-01-01 \
                --vencen-hasta 2024-02-29 --por-hoja $hoja --ejemplares $ejemplares --salida @SALIDA@
        done
    done
    corro "cupon-$ley" cupon --carpeta "$trabajo/programa" --ley $ley --presentacion 100101 --cuota 1 \
        --imprimir-en @SALIDA@ --imprimir
done

paginas=0
archivos=0
while IFS= read -r -d '' a; do
    rel=${a#"$trabajo/antes/"}
    d="$trabajo/despues/$rel"
    [ -f "$d" ] || { echo "falta $rel en la salida nueva"; exit 1; }
    archivos=$((archivos + 1))
    for lado in antes despues; do
        rm -rf "$trabajo/r-$lado" && mkdir -p "$trabajo/r-$lado"
        f="$trabajo/$lado/$rel"
        pdftoppm -r 300 -gray "$f" "$trabajo/r-$lado/p"
        pdftotext -layout "$f" "$trabajo/r-$lado/texto.txt"
    done
    for r in "$trabajo"/r-antes/*; do
        n=$(basename "$r")
        cmp -s "$r" "$trabajo/r-despues/$n" || { echo "distinto: $rel, $n"; exit 1; }
        [[ $n == p* ]] && paginas=$((paginas + 1))
    done
    [ "$(ls "$trabajo/r-antes" | wc -l)" = "$(ls "$trabajo/r-despues" | wc -l)" ] || { echo "otra cantidad de páginas: $rel"; exit 1; }
done < <(find "$trabajo/antes" -type f -name '*.pdf' -print0 | sort -z)

cupones=0
[ "${SOLO_PDF:-0}" = 1 ] && { echo "iguales: $archivos archivos, $paginas páginas a 300 ppp y sus textos ($trabajo)"; exit 0; }
for ley in 4798 4884; do
    for pres in $(seq 100101 100140) 100199; do
        for ((cuota = 1; ; cuota++)); do
            for lado in antes despues; do
                bin=$antes
                [ $lado = despues ] && bin=$despues
                rc=0
                "$bin" cupon --carpeta "$trabajo/programa" --ley $ley --presentacion $pres --cuota $cuota --json \
                    >"$trabajo/$lado.json" 2>"$trabajo/$lado.err" || rc=$?
                echo "$rc" >>"$trabajo/$lado.err"
            done
            cmp -s "$trabajo/antes.json" "$trabajo/despues.json" && cmp -s "$trabajo/antes.err" "$trabajo/despues.err" ||
                { echo "JSON distinto: ley $ley, presentación $pres, cuota $cuota"; exit 1; }
            [ "$(tail -n1 "$trabajo/despues.err")" = 0 ] || break
            cupones=$((cupones + 1))
        done
    done
done
echo "iguales: $archivos archivos, $paginas páginas a 300 ppp y sus textos; $cupones cupones en JSON ($trabajo)"
