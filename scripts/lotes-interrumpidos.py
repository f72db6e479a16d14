#!/usr/bin/env python3
"""Batches interrupted and resumed at random moments, on the demo data, into one folder.

Each round picks a request (period, copies, per sheet) and runs `tpx lote` into the same folder:
to the end, stopped with Ctrl+C (SIGINT) or killed (SIGKILL) at a random moment, or as two
processes splitting the plan range or both on the whole range. Between rounds the folder is
tampered with (a PDF replaced by junk, the manifest saved with CRLF and a BOM, a link planted as the
summary) or a plan's data change (its street). At the end every request used is run once more to the end,
and then every PDF of the folder is checked against the single coupons (`tpx cupon --json`): the
Code 128 of each coupon read back from the sheet at 300 dpi, its copy label, the installments of
the plan due in its run's period, and the summary's count and total for the plan.

    python3 scripts/lotes-interrumpidos.py [SEGUNDOS=180] [CARPETA_BUILD=build]

Prints runs, kills, files checked and wrong results; exits 1 when anything was wrong.
"""
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

LEY = "4798"
PLANES = (100101, 100130)
PERIODOS = [("2024-01-01", "2024-03-31"), ("2024-02-01", "2024-04-30"), ("2024-03-10", "2024-03-10"),
            ("2024-05-01", "2024-08-31"), ("2025-01-01", "2025-02-28")]
EJEMPLARES = {"ambos": ["P/T.P.X.", "P/Contribuyente"], "contribuyente": ["P/Contribuyente"], "agencia": ["P/T.P.X."]}


def leo_dbf(archivo):
    """The live records of a dBASE file as dicts of stripped texts."""
    with open(archivo, "rb") as f:
        datos = f.read()
    registros, cabecera, largo = struct.unpack("<IHH", datos[4:12])
    campos, pos = [], 32
    while datos[pos] != 0x0D:
        nombre = datos[pos:pos + 11].split(b"\0")[0].decode().upper()
        campos.append((nombre, datos[pos + 16]))
        pos += 32
    filas = []
    for n in range(registros):
        r = datos[cabecera + n * largo:cabecera + (n + 1) * largo]
        if r[:1] == b"*":
            continue
        fila, desde = {}, 1
        for nombre, ancho in campos:
            fila[nombre] = r[desde:desde + ancho].decode("latin-1").strip()
            desde += ancho
        filas.append(fila)
    return filas


class Verificador:
    def __init__(self, tpx, demo, env, leobarras, tmp):
        self.tpx, self.demo, self.env, self.leobarras, self.tmp = tpx, demo, env, leobarras, tmp
        self.cupones = {}
        datos = os.path.join(demo, "Ley" + LEY, "Datos")
        financiados = {int(float(p["NPRESEN"])) for p in leo_dbf(os.path.join(datos, "z729Pres.dbf"))
                       if p["NCODPAGO"] and float(p["NCODPAGO"]) == 2}
        self.vencimientos = {}
        for c in leo_dbf(os.path.join(datos, "z729Cuo.dbf")):
            p = int(float(c["NPRESEN"]))
            if p in financiados and c["FVENCIM"]:
                v = c["FVENCIM"]
                self.vencimientos.setdefault(p, {})[int(float(c["NCUOTA"]))] = v[:4] + "-" + v[4:6] + "-" + v[6:]

    def cuotas(self, plan, desde, hasta):
        return sorted(c for c, v in self.vencimientos.get(plan, {}).items() if desde <= v <= hasta)

    def cupon(self, plan, cuota):
        clave = (plan, cuota)
        if clave not in self.cupones:
            import json
            s = subprocess.run([self.tpx, "cupon", "--carpeta", self.demo, "--ley", LEY, "--presentacion", str(plan),
                                "--cuota", str(cuota), "--json"], env=self.env, capture_output=True, text=True)
            if s.returncode != 0:
                self.cupones[clave] = None
            else:
                j = json.loads(s.stdout)
                barra = j["lineaPago"] + ("0" if len(j["lineaPago"]) % 2 else "")
                total = None
                for f in j["formulas"]:
                    if f and f.startswith("fTotPagar="):
                        total = f.split("=", 1)[1].strip().strip("'")
                self.cupones[clave] = (barra, total)
        return self.cupones[clave]

    def pdf(self, archivo, plan, cuotas, copias, por_hoja):
        """The faults of one PDF, as texts."""
        fallas = []
        esperados = [(c, leyenda) for c in cuotas for leyenda in copias]
        info = subprocess.run(["pdfinfo", archivo], capture_output=True, text=True)
        paginas = [int(l.split()[1]) for l in info.stdout.splitlines() if l.startswith("Pages:")]
        if info.returncode != 0 or not paginas:
            return [archivo + ": no abre"]
        if paginas[0] != math.ceil(len(esperados) / por_hoja):
            return [f"{archivo}: {paginas[0]} hojas para {len(esperados)} cupones"]
        for pagina in range(1, paginas[0] + 1):
            base = os.path.join(self.tmp, "hoja")
            subprocess.run(["pdftoppm", "-r", "300", "-gray", "-f", str(pagina), "-l", str(pagina), "-singlefile",
                            archivo, base], check=True)
            bandas = subprocess.run([self.leobarras, base + ".pgm", str(por_hoja)], capture_output=True,
                                    text=True, check=True).stdout.split("\n")
            texto = subprocess.run(["pdftotext", "-f", str(pagina), "-l", str(pagina), archivo, "-"],
                                   capture_output=True, text=True).stdout
            en_hoja = esperados[(pagina - 1) * por_hoja:pagina * por_hoja]
            for k, (cuota, leyenda) in enumerate(en_hoja):
                cupon = self.cupon(plan, cuota)
                if cupon is None:
                    fallas.append(f"{archivo}: la cuota {cuota} no da un cupón suelto")
                    continue
                if bandas[k] != cupon[0]:
                    fallas.append(f"{archivo} hoja {pagina} cupón {k + 1}: código {bandas[k]!r}, se esperaba {cupon[0]}")
            for leyenda in set(l for _, l in en_hoja):
                if texto.count(leyenda) != sum(1 for _, l in en_hoja if l == leyenda):
                    fallas.append(f"{archivo} hoja {pagina}: la leyenda {leyenda} no aparece lo que debe")
        return fallas


def leo_manifiesto(carpeta):
    corridas, entradas = {}, {}
    with open(os.path.join(carpeta, "manifiesto.txt"), encoding="utf-8") as f:
        for linea in f.read().split("\n")[1:]:
            partes = linea.split("\t")
            if partes[0] == "corrida" and len(partes) in (4, 5):
                desc = dict(p.split(" ", 1) for p in partes[2].split("; ") if " " in p)
                periodo = desc["vencen"].split(" a ")
                corridas[partes[1]] = (periodo[0], periodo[1], desc["ejemplares"], int(partes[2].split(" por hoja")[0].split("; ")[-1]))
            elif partes[0] == "plan" and len(partes) == 14:
                entradas[(partes[1], int(partes[2]))] = {"corrida": partes[5], "cuotas": int(partes[6]),
                                                          "total": int(partes[7]), "archivo": partes[8]}
    return corridas, entradas


def leo_resumen(carpeta):
    import csv
    with open(os.path.join(carpeta, "resumen.csv"), encoding="utf-8", newline="") as f:
        filas = list(csv.reader(f))
    assert filas[0] == ["ley", "presentacion", "cuotas", "total", "archivo", "observacion", "pedido"], filas[0]
    return filas[1:]


def reviso_historial(base, salida, entradas, corridas_manifiesto, verificador):
    """The register against the batch files: a file's copies go on record in one transaction
    once it took its name, and a kept file records nothing. So each plan file of the folder has,
    as its last rows (consecutive ids), exactly the copies in it; and every batch row names a
    file of the folder. Returns the number of faults, and prints the figures."""
    import sqlite3
    conexion = sqlite3.connect(f"file:{base}?mode=ro", uri=True, timeout=10)
    filas = conexion.execute("SELECT nId, cArchivo, nPresen, nCuota, cCopia FROM Historial WHERE cVia = 'lote' "
                             "AND lConfirmada = 1 ORDER BY nId").fetchall()
    conexion.close()
    por_archivo = {}
    for n_id, archivo, plan, cuota, copia in filas:
        por_archivo.setdefault(archivo, []).append((n_id, plan, cuota, copia))
    fallas = 0
    ultimas = 0
    for archivo, lista in por_archivo.items():
        if not os.path.isfile(archivo):
            print(f"historial: {len(lista)} filas de {archivo}, que no está")
            fallas += 1
    for (ley, plan), entrada in entradas.items():
        if not entrada["archivo"]:
            continue
        archivo = os.path.join(salida, entrada["archivo"])
        desde, hasta, ejemplares, _ = corridas_manifiesto[entrada["corrida"]]
        esperadas = sorted((plan, c, l) for c in verificador.cuotas(plan, desde, hasta) for l in EJEMPLARES[ejemplares])
        lista = por_archivo.get(archivo, [])
        cola = lista[-len(esperadas):] if esperadas else []
        seguidas = all(b[0] == a[0] + 1 for a, b in zip(cola, cola[1:]))
        if len(lista) < len(esperadas) or sorted(r[1:] for r in cola) != esperadas or not seguidas:
            print(f"historial: {archivo} tiene {len(esperadas)} ejemplares; sus últimas filas no son esos "
                  f"({len(lista)} filas en total)")
            fallas += 1
        ultimas += len(cola)
    print(f"historial: {len(filas)} filas de lotes en {len(por_archivo)} archivos; las de los archivos que quedaron: "
          f"{ultimas}, iguales a sus ejemplares; errores {fallas}")
    return fallas


def parcho_calle(dbf, plan):
    """Changes, in place, the first letter of the street of `plan` in the plans' file."""
    with open(dbf, "r+b") as f:
        datos = bytearray(f.read())
        registros, cabecera, largo = struct.unpack("<IHH", datos[4:12])
        campos, pos, desde = {}, 32, 1
        while datos[pos] != 0x0D:
            nombre = datos[pos:pos + 11].split(b"\0")[0].decode().upper()
            campos[nombre] = (desde, datos[pos + 16])
            desde += datos[pos + 16]
            pos += 32
        for n in range(registros):
            r = cabecera + n * largo
            p0, pn = campos["NPRESEN"]
            if datos[r + p0:r + p0 + pn].strip() == str(plan).encode():
                c0, _ = campos["CNOMCALLE"]
                datos[r + c0] = ord("Z") if datos[r + c0] != ord("Z") else ord("Y")
        f.seek(0)
        f.write(datos)


def altero(salida, demo, ajeno):
    """One tampering of the folder, or one change of a plan's data, between rounds."""
    caso = random.choice(["basura", "crlf", "enlace", "datos"])
    pdfs = [n for n in os.listdir(salida) if n.endswith(".pdf") and not n.endswith(".retirado.pdf")] \
        if os.path.isdir(salida) else []
    manifiesto = os.path.join(salida, "manifiesto.txt")
    if caso == "basura" and pdfs:
        with open(os.path.join(salida, random.choice(pdfs)), "wb") as f:
            f.write(b"no es un PDF\n")
    elif caso == "crlf" and os.path.isfile(manifiesto):
        with open(manifiesto, "rb") as f:
            texto = f.read()
        if not texto.startswith(b"\xef\xbb\xbf"):
            with open(manifiesto, "wb") as f:
                f.write(b"\xef\xbb\xbf" + texto.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    elif caso == "enlace" and os.path.isdir(salida):
        resumen = os.path.join(salida, "resumen.csv")
        if os.path.lexists(resumen):
            os.remove(resumen)
        os.symlink(ajeno, resumen)
    elif caso == "datos":
        parcho_calle(os.path.join(demo, "Ley" + LEY, "Datos", "z729Pres.dbf"), random.randint(*PLANES))
    return caso


def main():
    segundos = float(sys.argv[1]) if len(sys.argv) > 1 else 180
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build")
    tpx = os.path.join(build, "tpx")
    tmp = tempfile.mkdtemp(prefix="tpx-lotes-")
    os.makedirs(os.path.join(tmp, "tmp"))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=tmp, XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               TMPDIR=os.path.join(tmp, "tmp"))
    demo, salida = os.path.join(tmp, "demo"), os.path.join(tmp, "lote")
    subprocess.run([tpx, "demo", "--carpeta", demo], env=env, check=True, capture_output=True)
    leobarras = os.path.join(tmp, "leobarras")
    fuente = os.path.join(os.path.dirname(os.path.abspath(__file__)), "LeoBarras.cpp")
    subprocess.run(["g++", "-O1", "-std=c++20", fuente, "-o", leobarras] +
                   subprocess.run(["pkg-config", "--cflags", "--libs", "zxing"], capture_output=True, text=True,
                                  check=True).stdout.split(), check=True)

    def orden(pedido, desde=PLANES[0], hasta=PLANES[1]):
        periodo, ejemplares, por_hoja = pedido
        return [tpx, "lote", "--carpeta", demo, "--ley", LEY, "--vencen-desde", periodo[0], "--vencen-hasta",
                periodo[1], "--salida", salida, "--presentaciones", f"{desde}-{hasta}", "--ejemplares", ejemplares,
                "--por-hoja", str(por_hoja)]

    corridas = matadas = malas = 0
    alteraciones = {}
    ajeno = os.path.join(tmp, "ajeno.csv")
    with open(ajeno, "w") as f:
        f.write("de otro\n")
    usados = set()
    fin = time.monotonic() + segundos
    while time.monotonic() < fin:
        pedido = (random.choice(PERIODOS), random.choice(list(EJEMPLARES)), random.choice([1, 3]))
        usados.add(pedido)
        modo = random.random()
        if modo < 0.1:
            # Two processes on the same range: each plan built by one of them.
            procesos = [subprocess.Popen(orden(pedido), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        for _ in range(2)]
        elif modo < 0.25:
            mitad = (PLANES[0] + PLANES[1]) // 2
            procesos = [subprocess.Popen(orden(pedido, PLANES[0], mitad), env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL),
                        subprocess.Popen(orden(pedido, mitad + 1, PLANES[1]), env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)]
        else:
            procesos = [subprocess.Popen(orden(pedido), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        corridas += len(procesos)
        if random.random() < 0.2:
            for p in procesos:
                p.wait()
            caso = altero(salida, demo, ajeno)
            alteraciones[caso] = alteraciones.get(caso, 0) + 1
            continue
        if modo > 0.35:
            time.sleep(random.uniform(0.05, 3.0))
            for p in procesos:
                if p.poll() is None and random.random() < 0.8:
                    senal = random.choice([signal.SIGINT, signal.SIGKILL])
                    p.send_signal(senal)
                    matadas += 1
        for p in procesos:
            codigo = p.wait()
            # Ctrl+C before the run set its handler (while the local database opens) ends the
            # process by the signal, with nothing written yet.
            if codigo not in (0, 2, 130, -signal.SIGKILL, -signal.SIGINT):
                print(f"salida inesperada {codigo} de {orden(pedido)}")
                malas += 1

    # Every request used, once more to the end: each plan's last file is then confirmed.
    for pedido in random.sample(sorted(usados), len(usados)):
        corridas += 1
        codigo = subprocess.run(orden(pedido), env=env, capture_output=True).returncode
        if codigo not in (0, 2):
            print(f"salida {codigo} de la corrida final {orden(pedido)}")
            malas += 1

    verificador = Verificador(tpx, demo, env, leobarras, tmp)
    corridas_manifiesto, entradas = leo_manifiesto(salida)
    filas = leo_resumen(salida)
    revisados = 0
    vistos = set()
    for ley, plan, cuotas, total, archivo, observacion, pedido in filas:
        entrada = entradas.get((ley, int(plan)))
        if entrada is None:
            print(f"fila del resumen sin entrada en el manifiesto: {plan}")
            malas += 1
            continue
        if not archivo:
            continue
        vistos.add(os.path.basename(archivo))
        desde, hasta, ejemplares, por_hoja = corridas_manifiesto[entrada["corrida"]]
        lista = verificador.cuotas(int(plan), desde, hasta)
        fallas = verificador.pdf(archivo, int(plan), lista, EJEMPLARES[ejemplares], por_hoja)
        if int(cuotas or 0) != len(lista):
            fallas.append(f"{archivo}: el resumen dice {cuotas} cuotas y el período tiene {len(lista)}")
        suma = sum(round(float(verificador.cupon(int(plan), c)[1]) * 100) for c in lista if verificador.cupon(int(plan), c))
        if round(float(total or 0) * 100) != suma:
            fallas.append(f"{archivo}: el resumen dice total {total} y los cupones suman {suma / 100:.2f}")
        revisados += 1
        for f in fallas:
            print(f)
        malas += bool(fallas)
    for nombre in os.listdir(salida):
        if nombre.endswith(".pdf") and not nombre.endswith(".retirado.pdf") and nombre not in vistos:
            print(f"PDF sin fila en el resumen: {nombre}")
            malas += 1
        if nombre.startswith(".tpx-tmp-"):
            print(f"temporal que quedó: {nombre}")
    with open(ajeno) as f:
        if f.read() != "de otro\n":
            print("el archivo que un enlace plantado como resumen nombraba fue escrito")
            malas += 1
    print("alteraciones entre corridas: " + (", ".join(f"{k} {v}" for k, v in sorted(alteraciones.items())) or "ninguna"))
    malas += reviso_historial(os.path.join(demo, "Marbeq.db"), salida, entradas, corridas_manifiesto, verificador)
    print(f"corridas {corridas}, interrumpidas {matadas}, archivos revisados {revisados}, resultados erróneos {malas}")
    shutil.rmtree(tmp, ignore_errors=True)
    return 1 if malas else 0


if __name__ == "__main__":
    sys.exit(main())
