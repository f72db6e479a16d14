# Reads dBASE files with dbfread (independent of our writer) and prints them as JSON:
# {path: {"codificacion", "campos": [[name, type, length, decimals]], "filas": [...], "borrados": n}}.
# Deleted records are left out of "filas" and only counted. Dates come out as "yyyy-mm-dd".
import datetime
import json
import sys

from dbfread import DBF


def valor(v):
    return v.isoformat() if isinstance(v, datetime.date) else v


salida = {}
for ruta in sys.argv[1:]:
    tabla = DBF(ruta, load=False)  # the code page comes from the language byte
    salida[ruta] = {
        "codificacion": tabla.encoding,
        "campos": [[c.name, c.type, c.length, c.decimal_count] for c in tabla.fields],
        "filas": [{k: valor(v) for k, v in fila.items()} for fila in tabla],
        "borrados": sum(1 for _ in tabla.deleted),
    }
json.dump(salida, sys.stdout)
