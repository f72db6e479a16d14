#!/usr/bin/python3
"""Writes the dBASE fixtures of the db tests with python3-dbf, a writer independent of ours.

genero_dbf.py CARPETA [tablas|cambio|paginas]
  tablas:  the six tables of a law (z729...), one of them with an upper-case file name
  cambio:  z729Det again, with one more row (different size and content)
  paginas: one table per code page with the same accented text
"""
import datetime
import os
import sys

import dbf

D = datetime.date


def escribo(carpeta, nombre, campos, filas, codepage='cp850', borrados=()):
    ruta = os.path.join(carpeta, nombre)
    t = dbf.Table(ruta, campos, dbf_type='db3', codepage=codepage)
    t.open(dbf.READ_WRITE)
    for i, f in enumerate(filas):
        t.append(f)
        if i in borrados:
            dbf.delete(t[-1])
    t.close()


DET = ('NPRESEN N(8,0); CCODIMPUES C(3); NIMPUESDEC N(14,2); NRETENDEC N(14,2); '
       'NPAGCTADEC N(14,2); NACTUALPAR N(14,2); NINTRESPAR N(14,2); CCODACTUAC C(3)')
FILAS_DET = [
    (100, 'IIB', 500.00, 0.00, 0.00, 10.00, 1.00, None),
    (123, 'IIB', 1000.00, 100.00, 50.00, 20.00, 2.00, None),
    (123, 'SEL', 300.50, 0.25, 0.25, 5.00, 0.50, None),
    (123, 'IIB', 999.00, 0.00, 0.00, 0.00, 0.00, None),     # deleted: never counts
    (123, 'ACT', 40.00, 0.00, 0.00, 0.00, 0.00, 'A1'),
    (123, 'REC', 7.25, 0.00, 0.00, 0.00, 0.00, 'R1'),
    (123, 'INM', 10.00, 20.00, 0.00, 0.00, 0.00, None),    # negative balance
    (200, 'SEL', 80.00, 0.00, 0.00, 1.00, 0.00, None),
]


def tablas(carpeta):
    escribo(carpeta, 'z729Pres.dbf',
            'NPRESEN N(8,0); NCUIT N(11,0); CAPYNOM C(30); NCODLOC N(4,0); NCODPAGO N(1,0); FPRESEN D',
            [(100, 20111111112, 'Gómez Juan', 1, 2, D(2023, 3, 1)),
             (123, 27222222223, 'Peña Ñandú María', 2, 2, D(2023, 4, 15)),
             (200, 30333333334, 'ACME S.A.', 1, 1, None)])
    escribo(carpeta, 'Z729CUO.DBF',
            'NPRESEN N(8,0); NCUOTA N(3,0); FVENCIM D; NIMPORTE N(14,2)',
            [(p, c, D(2024, c, 10), 100.0 * c + p / 100.0) for p in (100, 123, 200) for c in (1, 2, 3)])
    escribo(carpeta, 'z729Ruvi.dbf', 'NPRESEN N(8,0); NRUBRO N(2,0)', [(123, 1)])
    escribo(carpeta, 'z729Loca.dbf', 'NCODLOC N(4,0); CNOMLOC C(30)',
            [(1, 'Asunción'), (2, 'Encarnación')])
    escribo(carpeta, 'z729Det.dbf', DET, FILAS_DET, borrados={3})
    escribo(carpeta, 'z729Trib.dbf', 'CCODTRIBU C(3); CTIPTRIBU C(1); NLINEADISC N(2,0)',
            [('IIB', '1', 1), ('SEL', '1', 2), ('INM', '1', 3), ('ACT', '2', 9), ('REC', '2', 10)])


def cambio(carpeta):
    escribo(carpeta, 'z729Det.dbf', DET,
            FILAS_DET + [(123, 'SEL', 1.00, 0.00, 0.00, 0.00, 0.00, None),
                         (300, 'IIB', 5.00, 0.00, 0.00, 0.00, 0.00, None)],
            borrados={3})


def paginas(carpeta):
    for cp in ('cp437', 'cp850', 'cp1252'):
        escribo(carpeta, cp + '.dbf', 'CTEXTO C(20)', [('Ñandú Peña É ü ç',)], codepage=cp)


if __name__ == '__main__':
    carpeta, que = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else 'tablas')
    {'tablas': tablas, 'cambio': cambio, 'paginas': paginas}[que](carpeta)
