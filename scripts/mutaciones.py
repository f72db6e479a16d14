#!/usr/bin/python3
"""Damaged copies of the demo moratorium files against `tpx cupon`, end to end.

mutaciones.py TPX CANTIDAD [SEMILLA]

Writes the demo data, links law 4798 to a scratch copy of its files and, CANTIDAD times, puts
back the six files, damages one of them (structure: cuts, header bytes, shifted or zeroed
records, field types and lengths; data: a number or a date of the plan replaced by text that is
not one) and asks for the demo coupons. Every answer must be the undamaged coupon (the damage
fell where the coupon does not read) or a refusal that names the damaged file (exit 3). A
different coupon with exit 0 is a wrong success; a signal is a crash; more than 20 s is a hang.
The damaged file is dated a minute back: damage at rest, not a file being written.
Prints the counts and exits 1 if any wrong success, crash or hang was seen.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

TPX = os.path.abspath(sys.argv[1])
CANTIDAD = int(sys.argv[2])
azar = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
PEDIDOS = [('100101', '1'), ('100103', '2'), ('100105', '3')]
TABLAS = ['z729Pres', 'z729Cuo', 'z729Loca', 'z729Det', 'z729Trib']


def corro(args):
    try:
        r = subprocess.run([TPX] + args, capture_output=True, timeout=20)
        return r.returncode, r.stdout, r.stderr.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return 'colgado', b'', ''


def disposicion(b):
    cab = b[8] | b[9] << 8
    reg = b[10] | b[11] << 8
    n = int.from_bytes(b[4:8], 'little')
    campos = []
    d, desp = 32, 1
    while d < len(b) and b[d] != 0x0D:
        campos.append((bytes(b[d:d + 11]).split(b'\0')[0].decode('latin-1'), chr(b[d + 11]), d, desp, b[d + 16]))
        desp += b[d + 16]
        d += 32
    return cab, reg, n, campos


def estructura(b):
    cab, reg, n, campos = disposicion(b)
    que = azar.randrange(9)
    if que == 0:  # cut anywhere
        del b[azar.randrange(len(b)):]
    elif que == 1:  # a header byte
        b[azar.randrange(32)] = azar.randrange(256)
    elif que == 2:  # a byte of a field descriptor (name, type, length)
        c = azar.choice(campos)
        b[c[2] + azar.choice([0, 1, 11, 16, 17])] = azar.randrange(256)
    elif que == 3:  # header or record length off by a little
        i = azar.choice([8, 10])
        v = (b[i] | b[i + 1] << 8) + azar.choice([-32, -2, -1, 1, 2, 32, reg])
        b[i:i + 2] = max(0, min(v, 65535)).to_bytes(2, 'little')
    elif que == 4:  # a byte inserted or removed among the records
        i = azar.randrange(cab, max(cab + 1, len(b)))
        if azar.random() < 0.5:
            b.insert(i, azar.choice([0x20, 0x30, 0x2A, 0x00]))
        else:
            del b[i]
    elif que == 5:  # a run of records zeroed
        i = azar.randrange(cab, max(cab + 1, len(b)))
        b[i:i + azar.randrange(1, 4 * reg + 2)] = bytes(min(len(b) - i, 4 * reg + 2))
    elif que == 6:  # record count changed
        b[4:8] = max(0, n + azar.choice([-n, -1, 1, 7, 1 << 20])).to_bytes(4, 'little')
    elif que == 7:  # field type letter
        c = azar.choice(campos)
        b[c[2] + 11] = ord(azar.choice('IBYTX0@+GPVQ'))
    else:  # a deleted flag replaced
        if n:
            b[cab + azar.randrange(n) * reg] = azar.choice([0x00, 0x41, 0x2B, 0x0D])


def datos(b, plan):
    cab, reg, n, campos = disposicion(b)
    numeros = [c for c in campos if c[1] in 'NFD']
    clave = next((c for c in campos if c[0] == 'NPRESEN'), None)
    if not numeros or clave is None:
        return estructura(b)
    filas = [r for r in range(n) if b[cab + r * reg] == 0x20 and
             bytes(b[cab + r * reg + clave[3]:cab + r * reg + clave[3] + clave[4]]).strip() == plan.encode()]
    if not filas:
        return estructura(b)
    c = azar.choice(numeros)
    if c[1] == 'D':  # never a real date
        basura = azar.choice(['20241301', '2024023', '2024-1-1', 'abcdefgh', '20240230', '2024O101'])
    else:  # never a number
        basura = azar.choice(['+-1', '1.2.3', '*' * c[4], '12 3', '-', '.', 'x', '1,5', '0x10'] +
                             (['1e5'] if c[1] == 'N' else []))
    texto = basura[:c[4]].rjust(c[4]).encode('latin-1')
    if c[1] != 'D' and re.fullmatch(rb' *[+-]?(\d+\.?\d*|\.\d+)', texto):
        texto = b'x'.rjust(c[4])  # cut to the field's width it became a number after all
    i = cab + azar.choice(filas) * reg + c[3]
    b[i:i + c[4]] = texto


def main():
    tmp = tempfile.mkdtemp(prefix='tpx-mutaciones-')
    try:
        programa = os.path.join(tmp, 'programa')
        assert corro(['demo', '--carpeta', programa])[0] == 0
        original = os.path.join(programa, 'Ley4798', 'Datos')
        caso = os.path.join(tmp, 'caso')
        shutil.copytree(os.path.join(programa, 'Ley4798'), caso)
        assert corro(['vincular', '--carpeta', programa, '--ley', '4798', '--ubicacion', caso])[0] == 0
        sanos = {}
        for p, c in PEDIDOS:
            codigo, salida, errores = corro(['cupon', '--carpeta', programa, '--ley', '4798', '--presentacion', p, '--cuota', c, '--json'])
            assert codigo == 0, errores
            sanos[(p, c)] = salida
        cuentas = {'corridas': 0, 'iguales': 0, 'rechazos': 0, 'erroneos': 0, 'caidas': 0, 'colgados': 0, 'sin nombre': 0}
        for k in range(CANTIDAD):
            for t in TABLAS:
                shutil.copyfile(os.path.join(original, t + '.dbf'), os.path.join(caso, 'Datos', t + '.dbf'))
            tabla = azar.choice(TABLAS)
            archivo = os.path.join(caso, 'Datos', tabla + '.dbf')
            with open(archivo, 'rb') as f:
                b = bytearray(f.read())
            p, c = azar.choice(PEDIDOS)
            if azar.random() < 0.7:
                estructura(b)
            else:
                datos(b, p)
            with open(archivo, 'wb') as f:
                f.write(b)
            # Damage found at rest: nobody is writing the file (records past the header's count
            # are taken for an append under way only while the file is being written).
            hace = os.path.getmtime(archivo) - 60
            os.utime(archivo, (hace, hace))
            codigo, salida, errores = corro(['cupon', '--carpeta', programa, '--ley', '4798', '--presentacion', p, '--cuota', c, '--json'])
            cuentas['corridas'] += 1
            if codigo == 'colgado':
                cuentas['colgados'] += 1
                shutil.copyfile(archivo, os.path.join(os.getcwd(), 'colgado-%d-%s.dbf' % (k, tabla)))
            elif codigo < 0 or codigo > 3:
                cuentas['caidas'] += 1
                shutil.copyfile(archivo, os.path.join(os.getcwd(), 'caida-%d-%s.dbf' % (k, tabla)))
            elif codigo == 0 and salida == sanos[(p, c)]:
                cuentas['iguales'] += 1
            elif codigo == 3:
                cuentas['rechazos'] += 1
                if archivo not in errores and tabla.lower() not in errores.lower():
                    cuentas['sin nombre'] += 1
                    print('sin nombre del archivo (%s): %s' % (tabla, errores.strip()[:200]))
            else:
                cuentas['erroneos'] += 1
                shutil.copyfile(archivo, os.path.join(os.getcwd(), 'erroneo-%d-%s.dbf' % (k, tabla)))
                print('respuesta errónea (%s, salida %s): %s' % (tabla, codigo, (errores or salida.decode('utf-8', 'replace'))[:300]))
        print(', '.join('%s: %d' % kv for kv in cuentas.items()))
        return 1 if cuentas['erroneos'] or cuentas['caidas'] or cuentas['colgados'] else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
