#!/usr/bin/env bash
# An office on one shared folder, for at least SEGUNDOS seconds (60): four processes making
# coupons (`tpx cupon --pdf`), two clerks printing into one print folder at the same moment
# (`tpx cupon --imprimir --imprimir-en`, each print one file of both copies), two booklet runs (`tpx talonario` and `tpx lote`, whose workers open
# connections of their own), one process linking law 4798 back and forth between two copies of
# its data (`tpx vincular`), and random `kill -9` among them. At the end: the last committed write
# of every process is visible (the law's folder of the last link that finished; the symbol row of
# a coupon that finished, and the stored row matches its own PDF's payment data), the database
# passes `PRAGMA integrity_check`, no run failed because the database was locked or a print's name
# was taken, and everything made in the shared folder is the group's to read and write although
# every process runs with umask 077.
# As root the office has two clerks, two users made for the run (tpxestres1 and tpxestres2, members
# of the group tpxestres that owns the shared folder, set-group-ID as an installation makes it;
# removed afterwards), each running half of the processes, both printing into the one folder. Between
# them: a batch folder (`tpx lote --salida`) begun by one and stopped is finished by the other with
# the same request, keeping the first one's files; a program folder made by one (`tpx demo`) is
# used by the other; and each can read and write everything the other made in the shared folder.
# Without root the running user is both clerks. Prints its figures; exit 0 only when every check
# holds. Run by hand, not by CI:
#     bash scripts/estres-oficina.sh [SEGUNDOS] [CARPETA_BUILD]
#
# With "servidor" first, an office of several PCs sharing one register on a PostgreSQL server: a
# private cluster (Debian's postgresql, run as nobody when root) on a Unix socket, CARPETAS program
# folders (3) each pointed at it with `tpx registro servidor`, two coupon printers per folder, random
# kill -9 among them and a server restart in the middle. At the end every folder sends what waits,
# and the copies that went out (the rows of every local register) are compared with the rows on the
# server: the same identifiers, none missing, none twice.
#     bash scripts/estres-oficina.sh servidor [SEGUNDOS] [CARPETA_BUILD] [CARPETAS]
set -uo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = servidor ]; then
    shift
    SEGUNDOS=${1:-60}
    BUILD=${2:-build}
    CARPETAS=${3:-3}
    TPX=$(realpath "$BUILD/tpx")
    PGBIN=/usr/lib/postgresql/15/bin
    [ -x "$PGBIN/postgres" ] || { echo "falta postgresql (scripts/instalar-dependencias.sh)"; exit 2; }
    [ -x "$TPX" ] || { echo "falta $TPX: compile primero (cmake --build $BUILD --target tpx)"; exit 2; }
    export QT_QPA_PLATFORM=offscreen
    unset PGHOST PGPORT PGDATABASE PGUSER PGSERVICE PGPASSFILE
    OFICINA=$(mktemp -d /tmp/tpx-estres-pg-XXXXXX)
    chmod 755 "$OFICINA"
    COMO=()
    if [ "$(id -u)" = 0 ]; then COMO=(setpriv --reuid=nobody --regid=nogroup --clear-groups --); fi
    SOCK="$OFICINA/pg"
    mkdir -p "$SOCK" "$OFICINA/registro"
    [ "$(id -u)" = 0 ] && chown nobody:nogroup "$SOCK"
    REG="$OFICINA/registro"
    arranco_servidor() {
        "${COMO[@]}" "$PGBIN/postgres" -D "$SOCK/datos" -k "$SOCK" -c listen_addresses= -c fsync=off \
            -c max_connections=80 >> "$OFICINA/servidor.log" 2>&1 &
        echo $! > "$OFICINA/servidor.pid"
        for _ in $(seq 1 200); do "$PGBIN/pg_isready" -q -h "$SOCK" && return 0; sleep 0.05; done
        echo "el servidor no arrancó: $(tail -5 "$OFICINA/servidor.log")"; return 1
    }
    detengo_servidor() {
        local pid; pid=$(cat "$OFICINA/servidor.pid")
        kill -INT "$pid" 2>/dev/null; while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    }
    trap 'kill $(jobs -p) 2>/dev/null; detengo_servidor 2>/dev/null; wait 2>/dev/null; rm -rf "$OFICINA"' EXIT
    "${COMO[@]}" "$PGBIN/initdb" -D "$SOCK/datos" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync \
        > /dev/null || { echo "initdb falló"; exit 1; }
    arranco_servidor || exit 1
    "$PGBIN/psql" -X -q -h "$SOCK" -U postgres -d postgres -c "CREATE DATABASE tpx" || exit 1
    CONEXION="host=$SOCK dbname=tpx user=postgres"
    for k in $(seq 1 "$CARPETAS"); do
        "$TPX" demo --carpeta "$OFICINA/pc$k" > /dev/null || { echo "tpx demo falló en pc$k"; exit 1; }
        "$TPX" registro servidor "$CONEXION" --carpeta "$OFICINA/pc$k" > /dev/null || { echo "registro servidor falló"; exit 1; }
    done
    FIN=$(( $(date +%s) + SEGUNDOS ))
    imprimo() {
        local k=$1 j=$2 n=0
        while [ "$(date +%s)" -lt "$FIN" ]; do
            n=$((n + 1))
            "$TPX" cupon --carpeta "$OFICINA/pc$k" --ley 4798 --presentacion 100101 --cuota $(( n % 3 + 1 )) \
                --pdf "$OFICINA/pc$k/c$j-$n.pdf" > /dev/null 2> "$REG/pc$k-$j.err" &
            local pid=$!
            echo "$pid" > "$REG/pc$k-$j.pid"
            wait "$pid" 2> /dev/null; local rc=$?
            rm -f "$REG/pc$k-$j.pid"
            if [ $rc = 0 ]; then echo ok >> "$REG/hechas"
            elif [ $rc = 137 ]; then echo x >> "$REG/matadas"
            else echo "pc$k: salida $rc: $(head -c 300 "$REG/pc$k-$j.err")" >> "$REG/fallas"; fi
        done
    }
    matador() {
        while [ "$(date +%s)" -lt "$FIN" ]; do
            sleep "$(( RANDOM % 2 + 1 )).$(( RANDOM % 10 ))"
            local pids=("$REG"/*.pid)
            [ -e "${pids[0]}" ] || continue
            local pid; pid=$(cat "${pids[$(( RANDOM % ${#pids[@]} ))]}" 2>/dev/null) || continue
            [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
        done
    }
    inicio=$(date +%s)
    for k in $(seq 1 "$CARPETAS"); do imprimo "$k" 1 & imprimo "$k" 2 & done
    matador &
    # The server away for a while in the middle: the prints go on, their copies wait.
    sleep $(( SEGUNDOS / 3 )); detengo_servidor; echo "servidor detenido"; sleep $(( SEGUNDOS / 6 + 1 ))
    arranco_servidor || exit 1; echo "servidor de vuelta"
    wait $(jobs -p | grep -vx "$(cat "$OFICINA/servidor.pid")") 2>/dev/null
    while [ "$(date +%s)" -lt "$FIN" ]; do sleep 1; done
    sleep 1
    fallas=0
    for k in $(seq 1 "$CARPETAS"); do
        "$TPX" registro enviar --carpeta "$OFICINA/pc$k" > /dev/null 2>> "$REG/envios.err" || {
            echo "FALLA: tpx registro enviar en pc$k: $(cat "$REG/envios.err")"; fallas=$((fallas + 1)); }
        sqlite3 "$OFICINA/pc$k/Marbeq.db" "SELECT cIdentificador FROM Historial" >> "$REG/locales"
    done
    "$PGBIN/psql" -X -q -A -t -h "$SOCK" -U postgres -d tpx -c "SELECT id FROM tpx_historial" > "$REG/servidor"
    sort "$REG/locales" > "$REG/locales.ord"; sort "$REG/servidor" > "$REG/servidor.ord"
    salieron=$(wc -l < "$REG/locales.ord"); en_servidor=$(wc -l < "$REG/servidor.ord")
    distintos=$(sort -u "$REG/servidor.ord" | wc -l)
    faltan=$(comm -23 "$REG/locales.ord" "$REG/servidor.ord" | wc -l)
    sobran=$(comm -13 "$REG/locales.ord" "$REG/servidor.ord" | wc -l)
    pdfs=$(find "$OFICINA" -name 'c*.pdf' | wc -l)
    echo "estrés de oficina con servidor: $(( $(date +%s) - inicio )) s, $CARPETAS carpetas"
    lineas() { cat "$1" 2> /dev/null | wc -l; }
    printf '  impresiones: %s hechas, %s matadas, %s fallidas (%s PDF)\n' "$(lineas "$REG/hechas")" \
        "$(lineas "$REG/matadas")" "$(lineas "$REG/fallas")" "$pdfs"
    printf '  ejemplares que salieron (filas locales): %s; filas en el servidor: %s (%s distintas); faltan %s; sobran %s\n' \
        "$salieron" "$en_servidor" "$distintos" "$faltan" "$sobran"
    [ -s "$REG/fallas" ] && { echo "FALLA: impresiones con error:"; head -5 "$REG/fallas"; fallas=$((fallas + 1)); }
    [ "$faltan" = 0 ] && [ "$sobran" = 0 ] && [ "$salieron" = "$en_servidor" ] && [ "$distintos" = "$en_servidor" ] ||
        { echo "FALLA: el servidor no tiene exactamente los ejemplares que salieron"; fallas=$((fallas + 1)); }
    if [ "$fallas" -gt 0 ]; then echo "estrés de oficina con servidor: $fallas fallas"; exit 1; fi
    echo "estrés de oficina con servidor: todo en orden"
    exit 0
fi
SEGUNDOS=${1:-60}
BUILD=${2:-build}
TPX=$(realpath "$BUILD/tpx")
command -v sqlite3 >/dev/null || { echo "falta sqlite3 (scripts/instalar-dependencias.sh)"; exit 2; }
[ -x "$TPX" ] || { echo "falta $TPX: compile primero (cmake --build $BUILD --target tpx)"; exit 2; }
export QT_QPA_PLATFORM=offscreen

# The office's two clerks: as root, two users made for the run (and removed after it, with the
# group when the run made it), members of the group that owns the shared folder, as the
# administrator adds the clerks to "tpx"; without root, the running user is both.
GRUPO=tpxestres
CAJEROS=(tpxestres1 tpxestres2)
COMO1=()                       # what runs a command as clerk 1 (nothing: the running user)
COMO2=()
HECHOS=()                      # users this run made
GRUPO_HECHO=
OFICINA=$(mktemp -d /tmp/tpx-estres-XXXXXX)
limpio() {
    kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$OFICINA"
    for u in "${HECHOS[@]}"; do userdel -r "$u" 2>/dev/null; done
    [ -z "$GRUPO_HECHO" ] || groupdel "$GRUPO" 2>/dev/null
}
trap limpio EXIT
if [ "$(id -u)" = 0 ]; then
    if ! getent group "$GRUPO" > /dev/null; then groupadd "$GRUPO" || exit 1; GRUPO_HECHO=1; fi
    for u in "${CAJEROS[@]}"; do
        if ! getent passwd "$u" > /dev/null; then useradd -m -s /bin/sh "$u" || exit 1; HECHOS+=("$u"); fi
        adduser --quiet "$u" "$GRUPO" || exit 1
    done
    # setpriv becomes the clerk and execs tpx itself (the pid the killer picks is the program's),
    # with the clerk's own primary group, the office's group among the others and a login's
    # environment; the umask stays the script's.
    for k in 1 2; do
        u=${CAJEROS[k - 1]}
        declare -n como="COMO$k"
        como=(setpriv --reuid="$u" --regid="$(id -g "$u")" --init-groups --
              env -i HOME="$(getent passwd "$u" | cut -d: -f6)" USER="$u" LOGNAME="$u" PATH=/usr/bin:/bin
              QT_QPA_PLATFORM=offscreen)
        unset -n como
    done
    echo "dos cajeros del grupo $GRUPO, cada uno con umask 077: ${CAJEROS[0]} y ${CAJEROS[1]}, la mitad de los procesos cada uno"
else
    CAJEROS=("$(id -un)" "$(id -un)")
    echo "sin root no se pueden crear usuarios: un solo cajero, $(id -un), corre todos los procesos con umask 077"
fi
chmod 2775 "$OFICINA"          # the shared folder, as the package makes /var/lib/tpx
[ "$(id -u)" = 0 ] && chgrp "$GRUPO" "$OFICINA"
REG="$OFICINA/registro"        # one line per run: proceso resultado detalle cajero
mkdir -p "$REG" "$OFICINA/pdf" "$OFICINA/lotes"
chmod 2770 "$OFICINA/pdf" "$OFICINA/lotes"   # made by the administrator, for the group
umask 077                      # a clerk who keeps everything to themselves
# Clerk 1 makes the program folder's base and the demo's data; clerk 2 works on them from the start.
"${COMO1[@]}" "$TPX" demo --carpeta "$OFICINA" > /dev/null || { echo "tpx demo falló"; exit 1; }
# Two copies of law 4798's data: the linker moves the law between them. The second is clerk 2's
# copy, opened to the group by hand (cp keeps the umask's mode, the program is not involved).
"${COMO2[@]}" cp -r "$OFICINA/Ley4798" "$OFICINA/Ley4798-b" && "${COMO2[@]}" chmod -R g+rwX "$OFICINA/Ley4798-b" ||
    { echo "no se pudo copiar la ley 4798"; exit 1; }
# The financed plans of the demo (payment mode 2), read from the file itself.
mapfile -t PLANES < <(python3 - "$OFICINA/Ley4798/Datos/z729Pres.dbf" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, cabecera, largo = struct.unpack('<IHH', b[4:12])
campos, desde, d = {}, 1, 32
while b[d] != 0x0D:
    campos[b[d:d + 11].split(b'\0')[0].decode()] = (desde, b[d + 16]); desde += b[d + 16]; d += 32
def campo(r, nombre):
    i, l = campos[nombre]; return b[r + i:r + i + l].decode('latin1').strip()
for k in range(n):
    r = cabecera + k * largo
    if b[r] != 0x2A and campo(r, 'NCODPAGO') == '2' and 100113 <= int(campo(r, 'NPRESEN')) <= 100140:
        print(campo(r, 'NPRESEN'))
PY
)
[ ${#PLANES[@]} -gt 0 ] || { echo "no hay planes financiados en la demostración"; exit 1; }
FIN=$(( $(date +%s) + SEGUNDOS ))

# Runs one tpx command as clerk 1 or 2 and writes "resultado" (ok, matado, falla:N, bloqueada) to
# the worker's log.
corro() {
    local quien=$1 cajero=$2 detalle=$3; shift 3
    local err="$REG/$quien.err"
    local -n como="COMO$cajero"
    "${como[@]}" "$TPX" "$@" > /dev/null 2> "$err" &
    local pid=$!
    echo "$pid" > "$REG/$quien.pid"
    wait "$pid" 2> /dev/null
    local rc=$?
    rm -f "$REG/$quien.pid"
    local r=ok
    if [ $rc -eq 137 ]; then r=matado
    elif [ $rc -ne 0 ]; then r="falla:$rc"; fi
    if grep -qiE 'locked|en uso por otro programa' "$err"; then r=bloqueada; fi
    echo "$quien $r $detalle ${CAJEROS[cajero - 1]} $(tr '\n' ' ' < "$err" | cut -c1-200)" >> "$REG/todo.log"
    [ "$r" = ok ]
}

# Half of every kind of work is each clerk's: odd workers clerk 1, even ones clerk 2.
cupones() {
    local i=$1 n=0 cajero=$(( ($1 + 1) % 2 + 1 ))
    while [ "$(date +%s)" -lt "$FIN" ]; do
        n=$((n + 1))
        local plan=${PLANES[$(( (i * 7 + n) % ${#PLANES[@]} ))]} cuota=$(( n % 3 + 1 ))
        local pdf="$OFICINA/pdf/c$i-$n.pdf"
        if corro "cupon$i" "$cajero" "$plan/$cuota" cupon --carpeta "$OFICINA" --ley 4798 --presentacion "$plan" \
                --cuota "$cuota" --pdf "$pdf"; then
            echo "$plan $cuota $pdf" > "$REG/cupon$i.ultimo"
        fi
    done
}

talonarios() {
    local i=$1 n=0 cajero=$1
    while [ "$(date +%s)" -lt "$FIN" ]; do
        n=$((n + 1))
        if [ "$i" = 1 ]; then
            corro "talonario$i" "$cajero" "$n" talonario --carpeta "$OFICINA" --ley 4884 --presentacion 100101 \
                --pdf "$OFICINA/lotes/t$n.pdf"
        else
            corro "talonario$i" "$cajero" "$n" lote --carpeta "$OFICINA" --ley 4884 --vencen-desde 2020-01-01 \
                --vencen-hasta 2035-12-31 --presentaciones 100113-100120 --salida "$OFICINA/lotes/l$n"
        fi
    done
}

# Two clerks printing into one folder: each print takes the next free number, whoever made the
# folder and the prints before it.
impresiones() {
    local i=$1 n=0 cajero=$1
    while [ "$(date +%s)" -lt "$FIN" ]; do
        n=$((n + 1))
        local plan=${PLANES[$(( (i * 5 + n) % ${#PLANES[@]} ))]}
        corro "impresion$i" "$cajero" "$plan" cupon --carpeta "$OFICINA" --ley 4798 --presentacion "$plan" \
            --cuota $(( n % 3 + 1 )) --imprimir --imprimir-en "$OFICINA/impresos"
    done
}

# The clerks take turns linking: each replaces the base's rows and side files the other left.
vinculos() {
    local n=0 destino
    while [ "$(date +%s)" -lt "$FIN" ]; do
        n=$((n + 1))
        destino="$OFICINA/Ley4798"; [ $((n % 2)) = 0 ] && destino="$OFICINA/Ley4798-b"
        echo "$destino" > "$REG/vinculo.en-curso"
        if corro vinculo $(( n % 2 + 1 )) "$destino" vincular --carpeta "$OFICINA" --ley 4798 --ubicacion "$destino"; then
            echo "$destino" > "$REG/vinculo.ultimo"
        fi
    done
}

matador() {
    while [ "$(date +%s)" -lt "$FIN" ]; do
        sleep "$(( RANDOM % 2 + 1 )).$(( RANDOM % 10 ))"
        local pids=("$REG"/*.pid)
        [ -e "${pids[0]}" ] || continue
        local elegido=${pids[$(( RANDOM % ${#pids[@]} ))]}
        local pid; pid=$(cat "$elegido" 2>/dev/null) || continue
        [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && echo x >> "$REG/matados"
    done
}

inicio=$(date +%s)
for i in 1 2 3 4; do cupones "$i" & done
for i in 1 2; do talonarios "$i" & done
for i in 1 2; do impresiones "$i" & done
vinculos &
matador &
wait
duracion=$(( $(date +%s) - inicio ))

# ---- Checks ----
fallas=0
falla() { echo "FALLA: $*"; fallas=$((fallas + 1)); }
base="$OFICINA/Marbeq.db"
cuenta() { grep -c " $1" "$REG/todo.log" 2>/dev/null || true; }

# ---- Between the two clerks ----
# Runs tpx as clerk 1 or 2 outside the office's day; its output in $REG/entre.out and .err.
entre() {
    local -n como="COMO$1"; shift
    "${como[@]}" "$TPX" "$@" > "$REG/entre.out" 2> "$REG/entre.err"
}
motivo() { tr '\n' ' ' < "$REG/entre.err" | cut -c1-300; }
# A batch begun by clerk 1 and stopped with Ctrl+C once its first files are there, then the same
# request by clerk 2 over the same folder: it finishes the batch, keeps every file clerk 1 left
# (the same file, still clerk 1's) and rewrites the manifest and summary clerk 1 wrote.
LOTE="$OFICINA/lotes/entre-cajeros"
pedido=(lote --carpeta "$OFICINA" --ley 4884 --vencen-desde 2020-01-01 --vencen-hasta 2035-12-31
        --presentaciones 100113-100140 --salida "$LOTE")
"${COMO1[@]}" "$TPX" "${pedido[@]}" > "$REG/entre.out" 2> "$REG/entre.err" &
primero=$!
while kill -0 "$primero" 2>/dev/null && ! compgen -G "$LOTE/*.pdf" > /dev/null; do sleep 0.02; done
kill -INT "$primero" 2>/dev/null
wait "$primero"; rc=$?
[ $rc = 0 ] || [ $rc = 130 ] || falla "el lote de ${CAJEROS[0]} salió con $rc: $(motivo)"
( cd "$LOTE" 2>/dev/null && stat -c '%n %i %U' -- *.pdf ) > "$REG/lote-antes" 2>/dev/null
del_primero=$(wc -l < "$REG/lote-antes")
[ "$del_primero" -gt 0 ] || falla "el lote de ${CAJEROS[0]} no dejó ningún archivo en $LOTE"
entre 2 "${pedido[@]}"; rc=$?
[ $rc = 0 ] || falla "${CAJEROS[1]} no pudo seguir el lote de ${CAJEROS[0]} en $LOTE: salida $rc: $(motivo)"
conservados=$(grep -o '^[0-9]* archivos conservados' "$REG/entre.out" | cut -d' ' -f1)
( cd "$LOTE" 2>/dev/null && stat -c '%n %i %U' -- *.pdf ) > "$REG/lote-despues" 2>/dev/null
rehechos=$(comm -23 <(sort "$REG/lote-antes") <(sort "$REG/lote-despues"))
[ -z "$rehechos" ] || falla "${CAJEROS[1]} rehízo archivos de ${CAJEROS[0]} en $LOTE en vez de conservarlos: $(echo $rehechos | cut -c1-300)"
planes_lote=$(grep -c '^4884,' "$LOTE/resumen.csv" 2>/dev/null)
[ "$(wc -l < "$REG/lote-despues")" = "${planes_lote:-0}" ] && [ "${planes_lote:-0}" -gt 0 ] ||
    falla "el lote seguido en $LOTE tiene $(wc -l < "$REG/lote-despues") archivos y su resumen $planes_lote planes"
# A program folder made by clerk 2 (its base, the demo's data) where clerk 1 makes a coupon, and
# clerk 2 another after it over what clerk 1 left. Its own register: left out of the count below.
OTRA="$OFICINA/oficina-2"
entre 2 demo --carpeta "$OTRA" || falla "tpx demo de ${CAJEROS[1]} en $OTRA: $(motivo)"
for k in 1 2; do
    entre "$k" cupon --carpeta "$OTRA" --ley 4798 --presentacion "${PLANES[0]}" --cuota "$k" --pdf "$OTRA/cupon$k.pdf" ||
        falla "${CAJEROS[k - 1]} no pudo hacer un cupón en la carpeta del programa de ${CAJEROS[1]} ($OTRA): $(motivo)"
done

integridad=$(sqlite3 -cmd ".timeout 5000" "$base" "PRAGMA integrity_check;")
[ "$integridad" = ok ] || falla "integrity_check: $integridad"

bloqueadas=$(cuenta bloqueada)
[ "$bloqueadas" = 0 ] || { falla "$bloqueadas corridas fallaron con la base en uso:"; grep ' bloqueada' "$REG/todo.log" | head -5; }
otras=$(grep -c ' falla:' "$REG/todo.log" || true)
[ "$otras" = 0 ] || { falla "$otras corridas terminaron con error:"; grep ' falla:' "$REG/todo.log" | head -5; }

# The linker: the stored folder is its last finished link, or the one a kill cut short after it.
guardada=$(sqlite3 -cmd ".timeout 5000" "$base" "SELECT cCamino FROM Camino WHERE Ley = 4798;")
ultimo=$(cat "$REG/vinculo.ultimo" 2>/dev/null || echo "$OFICINA/Ley4798")
en_curso=$(cat "$REG/vinculo.en-curso" 2>/dev/null || echo "")
if [ "$guardada" != "$ultimo" ] && [ "$guardada" != "$en_curso" ]; then
    falla "Camino de la ley 4798 es '$guardada'; el último vínculo terminado fue '$ultimo'"
fi
adjunta=$(sqlite3 -cmd ".timeout 5000" "$base" "SELECT sql FROM sqlite_master WHERE name = 'z729Pres';")
case "$adjunta" in *"DATABASE=$guardada/Datos/"*) ;; *) falla "z729Pres no apunta a $guardada: $adjunta" ;; esac

# The coupons: the symbol row left is the one of a coupon that finished (or was cut short after
# its commit), and each worker's last coupon PDF is whole.
fila=$(sqlite3 -cmd ".timeout 5000" "$base" "SELECT count(*) || ' ' || max(NPRESEN) FROM Manchas;")
[ "${fila%% *}" = 1 ] || falla "Manchas tiene ${fila%% *} filas"
for i in 1 2 3 4; do
    [ -f "$REG/cupon$i.ultimo" ] || { falla "el proceso de cupones $i no terminó ninguno"; continue; }
    read -r plan cuota pdf < "$REG/cupon$i.ultimo"
    pdfinfo "$pdf" > /dev/null 2>&1 || falla "el último PDF del proceso $i ($pdf) no está entero"
done
# ---- Register of issued coupons: rows equal the copies that went out ----
# Every route writes one row per copy naming its file: `cupon --pdf` (one copy, one page),
# `talonario --pdf` and `lote` (one copy per page, one coupon to a sheet). Each PDF that took its
# name has as many rows as pages, and no row names a file that is not there. A kill -9 after a
# file took its name and before its rows were committed leaves a file with none: counted apart,
# never more than the kills.
sqlite3 -cmd ".timeout 5000" -separator $'\t' "$base" \
    "SELECT cVia, cArchivo, count(*) FROM Historial WHERE lConfirmada = 1 GROUP BY cVia, cArchivo;" > "$REG/historial.tsv"
registro=$(python3 - "$OFICINA" "$REG/historial.tsv" "$(wc -l < "$REG/matados" 2>/dev/null || echo 0)" "$OTRA" <<'PY'
import collections, os, subprocess, sys
oficina, tsv, matados, otra = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
filas = collections.Counter()
vias = collections.Counter()
sin_archivo = 0
for linea in open(tsv, encoding='utf-8'):
    via, archivo, n = linea.rstrip('\n').split('\t')
    vias[via] += int(n)
    if archivo: filas[archivo] += int(n)
    else: sin_archivo += int(n)
pdfs = []
for raiz, carpetas, nombres in os.walk(oficina):
    carpetas[:] = [c for c in carpetas if os.path.join(raiz, c) != otra]
    pdfs += [os.path.join(raiz, n) for n in nombres if n.endswith('.pdf') and not n.startswith('.')]
paginas, mal, sin_filas, hojas = {}, [], [], 0
for pdf in pdfs:
    info = subprocess.run(['pdfinfo', pdf], capture_output=True, text=True).stdout
    n = next((int(l.split()[1]) for l in info.splitlines() if l.startswith('Pages:')), -1)
    paginas[pdf] = n
    hojas += max(n, 0)
    if filas[pdf] == 0: sin_filas.append(pdf)
    elif filas[pdf] != n: mal.append(f'{pdf}: {n} páginas, {filas[pdf]} filas')
huerfanas = [a for a in filas if a not in paginas]
total = sum(filas.values()) + sin_archivo
print(f'filas {total} ({", ".join(f"{v} {n}" for v, n in sorted(vias.items()))}); '
      f'ejemplares en PDF {hojas} en {len(pdfs)} archivos; sin filas {len(sin_filas)}; '
      f'filas sin su archivo {len(huerfanas) + sin_archivo}; archivos con otra cuenta {len(mal)}')
for m in mal[:5]: print('  otra cuenta:', m)
for h in huerfanas[:5]: print('  fila sin archivo:', h)
for f in sin_filas[:5]: print('  archivo sin filas:', f)
ok = not mal and not huerfanas and sin_archivo == 0 and len(sin_filas) <= matados
sys.exit(0 if ok else 1)
PY
) || falla "el historial no coincide con los ejemplares que salieron"
# Both clerks' copies are there, each under their own name.
por_cajero=$(sqlite3 -cmd ".timeout 5000" -separator ' ' "$base" \
    "SELECT cUsuario, count(*) FROM Historial WHERE lConfirmada = 1 GROUP BY cUsuario ORDER BY cUsuario;" | paste -sd, | sed 's/,/, /g')
for u in "${CAJEROS[@]}"; do
    case " $por_cajero" in *" $u "*) ;; *) falla "el historial no tiene ejemplares de $u: $por_cajero" ;; esac
done

# The shared folder's contents are the group's, whatever the umask of whoever made them.
ajenos=$(find "$OFICINA" -mindepth 1 \( -path "$REG" -o -path "$OFICINA/pdf" -o -path "$OFICINA/Ley4798-b" \) -prune -o \
    \( -type d ! -perm -2070 -print \) -o \( -type f ! -name '.*' ! -perm -060 -print \) | head -5)
[ -z "$ajenos" ] || falla "hay en la carpeta compartida lo que el grupo no puede usar: $ajenos"
# And what each clerk made there the other can use: read and write a file, list, enter and write
# in a folder (the system's own answer for that user, not the mode bits).
if [ ${#COMO1[@]} -gt 0 ]; then
    for k in 1 2; do
        otro=$(( 3 - k )); declare -n como="COMO$otro"
        "${como[@]}" find "$OFICINA" -mindepth 1 -path "$REG" -prune -o -user "${CAJEROS[k - 1]}" \
            \( -type d \( ! -readable -o ! -writable -o ! -executable \) -o -type f \( ! -readable -o ! -writable \) \) \
            -printf '%p (%u:%g %m)\n' > "$REG/vedados$k" 2>&1
        unset -n como
        [ -s "$REG/vedados$k" ] && falla "${CAJEROS[otro - 1]} no puede usar lo que hizo ${CAJEROS[k - 1]}: $(head -5 "$REG/vedados$k" | tr '\n' ' ')"
    done
fi
vedados=$(cat "$REG"/vedados? 2>/dev/null | wc -l)
[ ${#COMO1[@]} -gt 0 ] || vedados="sin comprobar (un solo usuario)"
impresas=$(find "$OFICINA/impresos" -name 'impresion-*.pdf' 2>/dev/null | wc -l)

pdfs=$(find "$OFICINA/pdf" -name '*.pdf' | wc -l)
echo "estrés de oficina: ${duracion} s en $OFICINA"
printf '  cupones: %s hechos, %s matados (%s PDF)\n' "$(grep -c '^cupon[0-9] ok' "$REG/todo.log")" \
    "$(grep -c '^cupon[0-9] matado' "$REG/todo.log")" "$pdfs"
printf '  talonarios y lotes: %s hechos, %s matados\n' "$(grep -c '^talonario[0-9] ok' "$REG/todo.log")" \
    "$(grep -c '^talonario[0-9] matado' "$REG/todo.log")"
printf '  impresiones en una carpeta: %s hechas, %s matadas (%s archivos)\n' \
    "$(grep -c '^impresion[0-9] ok' "$REG/todo.log")" "$(grep -c '^impresion[0-9] matado' "$REG/todo.log")" "$impresas"
printf '  vínculos: %s hechos, %s matados; ley 4798 en %s\n' "$(grep -c '^vinculo ok' "$REG/todo.log")" \
    "$(grep -c '^vinculo matado' "$REG/todo.log")" "$guardada"
printf '  historial: %s\n  historial por cajero: %s\n' "$registro" "$por_cajero"
printf '  entre cajeros: lote de %s seguido por %s (%s archivos del primero, %s conservados, %s en total); carpeta del programa de %s usada por %s; archivos de uno que el otro no puede usar: %s\n' \
    "${CAJEROS[0]}" "${CAJEROS[1]}" "$del_primero" "${conservados:-0}" "$planes_lote" "${CAJEROS[1]}" "${CAJEROS[0]}" "$vedados"
printf '  kill -9: %s; base en uso: %s; otras fallas: %s; integrity_check: %s\n' \
    "$(wc -l < "$REG/matados" 2>/dev/null || echo 0)" "$bloqueadas" "$otras" "$integridad"
[ "$duracion" -ge 60 ] || [ "$SEGUNDOS" -lt 60 ] || falla "duró menos de 60 s"
if [ "$fallas" -gt 0 ]; then echo "estrés de oficina: $fallas fallas"; exit 1; fi
echo "estrés de oficina: todo en orden"
