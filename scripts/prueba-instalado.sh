#!/usr/bin/env bash
# The installed package tried as an office would use it, as root, on a machine without it:
# installs the .deb, makes two members of the group "tpx" and one user outside it, and runs `tpx`
# as each of them on the shared /var/lib/tpx. Checks what each one gets: the members link the law
# and make coupons on the same database, each able to replace what the other left there
# (mancha.bmp, the engine's side files), with their own PDFs keeping the umask's mode; the
# outsider is told the group and what the administrator runs; `tpx demo` leaves the shared
# database's links alone. Then purges the package and removes the users. Run by hand, not by CI:
#     bash scripts/prueba-instalado.sh [PAQUETE.deb]     (default: build/tpx_*.deb, made with cpack)
set -uo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "hay que correrlo como root"; exit 2; }
PAQUETE=${1:-$(ls build/tpx_*_*.deb 2>/dev/null | head -1)}
[ -f "$PAQUETE" ] || { echo "falta el paquete: (cd build && cpack)"; exit 2; }
PAQUETE=$(realpath "$PAQUETE")
if dpkg-query -W -f='${Status}' tpx 2>/dev/null | grep -q "install ok installed" || [ -e /var/lib/tpx ]; then
    echo "tpx ya está instalado aquí (o queda /var/lib/tpx): esta prueba lo quitaría"; exit 2
fi
MIEMBROS=(tpxcaja1 tpxcaja2)
AJENO=tpxajeno
GRUPO_PREVIO=$(getent group tpx || true)  # the package leaves its group on purge, as Debian does
DATOS=$(mktemp -d /tmp/tpx-instalado-XXXXXX)
chmod 755 "$DATOS"
limpio() {
    for u in "${MIEMBROS[@]}" "$AJENO"; do userdel -r "$u" 2>/dev/null; done
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tpx > /dev/null 2>&1
    [ -n "$GRUPO_PREVIO" ] || groupdel tpx 2>/dev/null
    rm -rf "$DATOS"
}
trap limpio EXIT

fallas=0
compruebo() {  # descripción, esperado, obtenido
    if [ "$2" = "$3" ]; then echo "  bien: $1"; else echo "  FALLA: $1: se esperaba '$2', salió '$3'"; fallas=$((fallas + 1)); fi
}
contiene() {  # descripción, fragmento, texto
    case "$3" in *"$2"*) echo "  bien: $1" ;; *) echo "  FALLA: $1: falta '$2' en: $3"; fallas=$((fallas + 1)) ;; esac
}
como() {  # usuario, orden...: runs tpx as that user in a login-like environment, umask 022
    local u=$1; shift
    runuser -u "$u" -- env -i HOME="/home/$u" USER="$u" LOGNAME="$u" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
        sh -c 'umask 022; cd "$HOME"; exec "$@"' tpx "$@"
}
modo() { stat -c %a "$1" 2>/dev/null || echo falta; }

echo "instalando $PAQUETE"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$PAQUETE" > "$DATOS/apt.log" 2>&1 ||
    { cat "$DATOS/apt.log"; exit 1; }
compruebo "carpeta del programa" "2775 root:tpx" "$(stat -c '%a %U:%G' /var/lib/tpx)"
compruebo "base local vacía" "664 root:tpx" "$(stat -c '%a %U:%G' /var/lib/tpx/Marbeq.db)"
for u in "${MIEMBROS[@]}"; do useradd -m -s /bin/sh "$u" && adduser --quiet "$u" tpx; done
useradd -m -s /bin/sh "$AJENO"
# The moratorium system's data, readable by everyone, outside the shared folder.
QT_QPA_PLATFORM=offscreen tpx demo --carpeta "$DATOS/sistema" > /dev/null
chmod -R a+rX "$DATOS"

echo "miembro ${MIEMBROS[0]}: vincula la ley 4798 y hace un cupón"
salida=$(como "${MIEMBROS[0]}" tpx vincular --ley 4798 --ubicacion "$DATOS/sistema/Ley4798" 2>&1)
compruebo "vincular" "Ley 4798 vinculada a $DATOS/sistema/Ley4798" "$salida"
como "${MIEMBROS[0]}" tpx cupon --ley 4798 --presentacion 100101 --cuota 1 --pdf cupon.pdf
compruebo "cupón del primer miembro" 0 $?
compruebo "su PDF, con su umask" 644 "$(modo "/home/${MIEMBROS[0]}/cupon.pdf")"
compruebo "mancha.bmp del grupo" "664 tpx" "$(stat -c '%a %G' /var/lib/tpx/mancha.bmp 2>/dev/null)"

echo "miembro ${MIEMBROS[1]}: la misma base, mientras el primero la tiene abierta"
como "${MIEMBROS[0]}" sh -c 'sqlite3 /var/lib/tpx/Marbeq.db "SELECT count(*) FROM Camino;" > /dev/null; sleep 3' &
sleep 1
como "${MIEMBROS[1]}" tpx cupon --ley 4798 --presentacion 100113 --cuota 2 --pdf cupon.pdf
compruebo "cupón del segundo miembro" 0 $?
wait
compruebo "reemplazó la mancha del otro" "${MIEMBROS[1]}" "$(stat -c %U /var/lib/tpx/mancha.bmp)"
como "${MIEMBROS[1]}" tpx cupon --ley 4798 --presentacion 100113 --cuota 3 --imprimir-en impresiones --imprimir
compruebo "impresión en una carpeta propia" 0 $?
compruebo "impresión con su umask" 644 "$(modo "/home/${MIEMBROS[1]}/impresiones/impresion-1.pdf")"
como "${MIEMBROS[0]}" tpx cupon --ley 4798 --presentacion 100101 --cuota 2 --imprimir-en /var/lib/tpx/impresiones --imprimir
compruebo "impresión en la carpeta compartida" 0 $?
compruebo "carpeta de impresión compartida" 2775 "$(modo /var/lib/tpx/impresiones)"
compruebo "impresión compartida" 664 "$(modo /var/lib/tpx/impresiones/impresion-1.pdf)"
como "${MIEMBROS[1]}" tpx cupon --ley 4798 --presentacion 100101 --cuota 3 --imprimir-en /var/lib/tpx/impresiones --imprimir
compruebo "el otro miembro sigue la numeración" 0 $?
for lado in wal shm; do
    [ -e "/var/lib/tpx/Marbeq.db-$lado" ] && compruebo "Marbeq.db-$lado del grupo" 664 "$(modo "/var/lib/tpx/Marbeq.db-$lado")"
done
compruebo "los dos ven el vínculo" "$DATOS/sistema/Ley4798" \
    "$(como "${MIEMBROS[1]}" sqlite3 /var/lib/tpx/Marbeq.db 'SELECT cCamino FROM Camino WHERE Ley = 4798;')"
# ---- Register of issued coupons: both members see each other's rows ----
# Each copy that went out above is one row: the members' PDFs (one copy each) and prints into a
# folder (two copies each), 1 + 2 by the first member, 1 + 2 + 2 by the second.
for u in "${MIEMBROS[@]}"; do
    lista=$(como "$u" tpx historial --ley 4798 2>&1)
    compruebo "tpx historial como $u" 0 $?
    for autor in "${MIEMBROS[@]}"; do
        contiene "$u ve los ejemplares de $autor" "  $autor@" "$lista"
    done
    compruebo "$u ve todas las filas" 8 "$(printf '%s\n' "$lista" | grep -c '  Ley 4798  ')"
done
compruebo "los del primer miembro" 3 "$(como "${MIEMBROS[1]}" tpx historial 2>/dev/null | grep -c "  ${MIEMBROS[0]}@")"

echo "miembro: tpx demo sin --carpeta sobre la base compartida ya vinculada"
salida=$(como "${MIEMBROS[1]}" tpx demo 2>&1)
compruebo "tpx demo rehusado" 2 $?
contiene "nombra --carpeta" "tpx demo --carpeta CARPETA" "$salida"
compruebo "nada escrito en la carpeta compartida" "" "$(ls /var/lib/tpx | grep -Ev '^(Marbeq\.db.*|mancha\.bmp|impresiones)$')"

echo "usuario fuera del grupo: $AJENO"
salida=$(como "$AJENO" tpx cupon --ley 4798 --presentacion 100101 --cuota 1 --pdf cupon.pdf 2>&1)
compruebo "cupón del ajeno" 3 $?
contiene "nombra el grupo y la orden" "no es miembro del grupo tpx" "$salida"
contiene "dice qué ejecuta el administrador" "adduser $AJENO tpx" "$salida"
echo "$salida" | sed 's/^/    /'
salida=$(como "$AJENO" tpx historial 2>&1)
compruebo "historial del ajeno" 3 $?
contiene "el historial nombra el grupo" "no es miembro del grupo tpx" "$salida"
contiene "y qué ejecuta el administrador" "adduser $AJENO tpx" "$salida"

echo "prueba del paquete instalado: $fallas fallas"
[ "$fallas" = 0 ]
