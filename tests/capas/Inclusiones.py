#!/usr/bin/env python3
"""The source tree's includes: every arrow points down the layers (core, report, the two faces,
start-up), the two faces do not include each other, and no two modules (a header and its source
file) include each other, directly or round a longer circle."""
import os
import re
import sys

CAPAS = {
    "common": 0, "db": 0, "codes": 0, "ley": 0, "coupon": 0, "lote": 0, "demo": 0,
    "report": 1, "corrida": 1,
    "forms": 2, "consola": 2,
    "app": 3,
}

raiz = sys.argv[1]
inclusion = re.compile(r'^\s*#\s*include\s+"([a-z]+/[A-Za-z0-9_]+)\.h"', re.M)
modulos = {}  # "folder/Name" -> modules it includes
fallas = []
for carpeta in sorted(os.listdir(raiz)):
    if carpeta not in CAPAS:
        fallas.append(f"carpeta sin capa: src/{carpeta}")
        continue
    for nombre in sorted(os.listdir(os.path.join(raiz, carpeta))):
        base, ext = os.path.splitext(nombre)
        if ext not in (".h", ".cpp"):
            continue
        modulo = f"{carpeta}/{base}"
        with open(os.path.join(raiz, carpeta, nombre), encoding="utf-8") as f:
            incluidos = inclusion.findall(f.read())
        for otro in incluidos:
            destino = otro.split("/")[0]
            if destino not in CAPAS:
                fallas.append(f"src/{carpeta}/{nombre} incluye {otro}.h, de una carpeta sin capa")
            elif CAPAS[destino] > CAPAS[carpeta] or (CAPAS[destino] == CAPAS[carpeta] == 2 and destino != carpeta):
                fallas.append(f"src/{carpeta}/{nombre} incluye {otro}.h: la flecha sube o cruza de cara")
        modulos.setdefault(modulo, set()).update(o for o in incluidos if o != modulo)

# Circles between modules, found by a depth-first walk.
estado, pila = {}, []


def recorro(m):
    estado[m] = 1
    pila.append(m)
    for o in sorted(modulos.get(m, ())):
        if estado.get(o) == 1:
            fallas.append("círculo de inclusiones: " + " -> ".join(pila[pila.index(o):] + [o]))
        elif o not in estado:
            recorro(o)
    pila.pop()
    estado[m] = 2


for m in sorted(modulos):
    if m not in estado:
        recorro(m)

for f in fallas:
    print(f)
sys.exit(1 if fallas else 0)
