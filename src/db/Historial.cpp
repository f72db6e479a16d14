#include "db/Historial.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "common/Csv.h"
#include "common/Error.h"
#include "common/Formato.h"
#include "common/Nombres.h"
#include "db/BaseDatos.h"

namespace tpx {
namespace {

const char* TextoVia(ViaCopia via) {
    switch (via) {
        case ViaCopia::Cupon: return "cupon";
        case ViaCopia::Reimpresion: return "reimpresion";
        case ViaCopia::Talonario: return "talonario";
        case ViaCopia::Lote: return "lote";
    }
    return "cupon";
}

ViaCopia ViaDeTexto(const std::string& t) {
    if (t == "reimpresion") return ViaCopia::Reimpresion;
    if (t == "talonario") return ViaCopia::Talonario;
    if (t == "lote") return ViaCopia::Lote;
    return ViaCopia::Cupon;
}

std::string IsoUtc(std::int64_t momento) {
    const std::time_t t = static_cast<std::time_t>(momento);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return texto;
}

std::int64_t DesdeIsoUtc(const std::string& texto) {
    std::tm utc{};
    if (std::sscanf(texto.c_str(), "%d-%d-%dT%d:%d:%d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                    &utc.tm_min, &utc.tm_sec) != 6)
        return 0;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&utc));
}

const char* const ColumnasHistorial =
    "nId, fMomento, cUsuario, cMaquina, nLey, nPresen, nCuota, cCopia, cVia, cImpresora, nTrabajo, cArchivo, "
    "nTotal, fVencim, lInteres, cLineaPago";

CopiaEmitida CopiaDeFila(const Resultado& r) {
    CopiaEmitida c;
    c.Momento = DesdeIsoUtc(r.Campo("fMomento").ATexto());
    c.Usuario = r.Campo("cUsuario").ATexto();
    c.Maquina = r.Campo("cMaquina").ATexto();
    c.Ley = static_cast<int>(r.Campo("nLey").AEntero("nLey"));
    c.Presentacion = r.Campo("nPresen").AEntero("nPresen");
    c.Cuota = r.Campo("nCuota").AEntero("nCuota");
    c.Copia = r.Campo("cCopia").ATexto();
    c.Via = ViaDeTexto(r.Campo("cVia").ATexto());
    c.Impresora = r.Campo("cImpresora").ATexto();
    if (!r.Campo("nTrabajo").EsNulo()) c.Trabajo = static_cast<int>(r.Campo("nTrabajo").AEntero("nTrabajo"));
    c.Archivo = r.Campo("cArchivo").ATexto();
    c.Total = Moneda::DesdeDiezmilesimos(r.Campo("nTotal").AEntero("nTotal"));
    if (r.Campo("fVencim").EsFecha()) c.Vencimiento = r.Campo("fVencim").AFecha("fVencim");
    c.CondicionInteres = r.Campo("lInteres").AEntero("lInteres") != 0;
    c.LineaPago = r.Campo("cLineaPago").ATexto();
    return c;
}

Valor TextoONulo(const std::string& t) { return t.empty() ? Valor() : Valor(t); }

}  // namespace

std::string UsuarioActual() {
    std::string nombre;
    if (const passwd* p = getpwuid(geteuid()); p && p->pw_name) nombre = p->pw_name;
    if (nombre.empty())
        if (const char* u = std::getenv("USER")) nombre = u;
    return nombre.empty() ? std::to_string(geteuid()) : nombre;
}

std::string MaquinaActual() {
    char nombre[256] = {};
    if (gethostname(nombre, sizeof nombre - 1) != 0) return "";
    return nombre;
}

std::int64_t MomentoActual() { return static_cast<std::int64_t>(std::time(nullptr)); }

void AnotoCopias(BaseDatos& base, const std::vector<CopiaEmitida>& copias) {
    for (const CopiaEmitida& c : copias) {
        base.Ejecutar(
            "INSERT INTO Historial (fMomento, cUsuario, cMaquina, nLey, nPresen, nCuota, cCopia, cVia, cImpresora, "
            "nTrabajo, cArchivo, nTotal, fVencim, lInteres, cLineaPago) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {Valor(IsoUtc(c.Momento)), Valor(c.Usuario), Valor(c.Maquina), Valor(c.Ley), Valor(c.Presentacion),
             Valor(c.Cuota), Valor(c.Copia), Valor(TextoVia(c.Via)), TextoONulo(c.Impresora),
             c.Trabajo ? Valor(*c.Trabajo) : Valor(), TextoONulo(c.Archivo.string()),
             Valor(c.Total.Diezmilesimos()), c.Vencimiento.Valida() ? Valor(c.Vencimiento) : Valor(),
             Valor(c.CondicionInteres ? 1 : 0), Valor(c.LineaPago)});
    }
}

std::optional<CopiaEmitida> UltimaCopia(BaseDatos& base, int ley, std::int64_t presentacion, std::int64_t cuota) {
    const std::string sql = std::string("SELECT ") + ColumnasHistorial + " FROM Historial WHERE nLey = " +
                            std::to_string(ley) + " AND nPresen = " + std::to_string(presentacion) +
                            " AND nCuota = " + std::to_string(cuota) + " ORDER BY fMomento DESC, nId DESC LIMIT 1";
    Resultado r = base.AbrirResultado(sql);
    if (r.Fin()) return std::nullopt;
    return CopiaDeFila(r);
}

std::vector<CopiaEmitida> CopiasPorLineaPago(BaseDatos& base, const std::string& linea) {
    std::string literal;
    for (char c : linea) literal += c == '\'' ? std::string("''") : std::string(1, c);
    Resultado r = base.AbrirResultado(std::string("SELECT ") + ColumnasHistorial + " FROM Historial WHERE cLineaPago = '" +
                                      literal + "' ORDER BY fMomento DESC, nId DESC");
    std::vector<CopiaEmitida> copias;
    for (; !r.Fin(); r.Siguiente()) copias.push_back(CopiaDeFila(r));
    return copias;
}

std::map<std::int64_t, std::int64_t> UltimasSalidasDelPlan(BaseDatos& base, int ley, std::int64_t presentacion) {
    Resultado r = base.AbrirResultado("SELECT nCuota, MAX(fMomento) AS fUltimo FROM Historial WHERE nLey = " +
                                      std::to_string(ley) + " AND nPresen = " + std::to_string(presentacion) +
                                      " GROUP BY nCuota");
    std::map<std::int64_t, std::int64_t> salidas;
    for (; !r.Fin(); r.Siguiente())
        salidas[r.Campo("nCuota").AEntero("nCuota")] =
            DesdeIsoUtc(r.Campo("fUltimo").ATexto());
    return salidas;
}

void RecorroHistorial(BaseDatos& base, const FiltroHistorial& filtro,
                      const std::function<void(const CopiaEmitida&)>& cadaUna, std::size_t cuantas) {
    // Numbers enter as digits, texts as bound parameters.
    std::string donde = " WHERE 1";
    if (filtro.Ley) donde += " AND nLey = " + std::to_string(*filtro.Ley);
    if (filtro.Presentacion) donde += " AND nPresen = " + std::to_string(*filtro.Presentacion);
    if (filtro.Desde) {
        donde += " AND fMomento >= '" + IsoUtc(ComienzoDelDia(*filtro.Desde)) + "'";
    }
    if (filtro.Hasta) {
        // The day after the last one, from its first moment on, is out.
        std::tm dia{};
        dia.tm_year = filtro.Hasta->Anio - 1900;
        dia.tm_mon = filtro.Hasta->Mes - 1;
        dia.tm_mday = filtro.Hasta->Dia + 1;
        dia.tm_isdst = -1;
        const std::time_t siguiente = std::mktime(&dia);
        donde += " AND fMomento < '" + IsoUtc(static_cast<std::int64_t>(siguiente)) + "'";
    }
    // Pages of rows, newest first, each after the last row of the one before.
    constexpr std::size_t Pagina = 2000;
    std::optional<std::int64_t> antes;
    std::size_t dadas = 0;
    for (;;) {
        std::string sql = std::string("SELECT ") + ColumnasHistorial + " FROM Historial" + donde;
        if (!filtro.Usuario.empty()) sql += " AND cUsuario = '" + [&] {
            std::string t;
            for (char c : filtro.Usuario) t += c == '\'' ? std::string("''") : std::string(1, c);
            return t;
        }() + "'";
        if (antes) sql += " AND nId < " + std::to_string(*antes);
        sql += " ORDER BY nId DESC LIMIT " + std::to_string(Pagina);
        Resultado r = base.AbrirResultado(sql);
        for (; !r.Fin(); r.Siguiente()) {
            antes = r.Campo("nId").AEntero("nId");
            cadaUna(CopiaDeFila(r));
            if (cuantas > 0 && ++dadas >= cuantas) return;
        }
        if (r.Filas() < Pagina) return;
    }
}

std::string MomentoLocal(std::int64_t momento) {
    const std::time_t t = static_cast<std::time_t>(momento);
    std::tm local{};
    localtime_r(&t, &local);
    char texto[32];
    std::strftime(texto, sizeof texto, "%d/%m/%Y %H:%M", &local);
    return texto;
}

std::int64_t ComienzoDelDia(Fecha dia) {
    std::tm local{};
    local.tm_year = dia.Anio - 1900;
    local.tm_mon = dia.Mes - 1;
    local.tm_mday = dia.Dia;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

std::string LugarDeCopia(const CopiaEmitida& c) {
    if (!c.Impresora.empty())
        return c.Impresora + (c.Trabajo ? ", trabajo " + std::to_string(*c.Trabajo) : std::string());
    return c.Archivo.string();
}

std::string NombreVia(ViaCopia via) {
    switch (via) {
        case ViaCopia::Cupon: return "impresión";
        case ViaCopia::Reimpresion: return "reimpresión";
        case ViaCopia::Talonario: return "talonario";
        case ViaCopia::Lote: return "lote";
    }
    return "impresión";
}

std::string EncabezadoCsvHistorial() {
    return "fecha,usuario,maquina,ley,presentacion,cuota,ejemplar,via,impresora,trabajo,archivo,total,vencimiento,"
           "con_interes,linea_pago\r\n";
}

std::string FilaCsvHistorial(const CopiaEmitida& c) {
    const std::string campos[] = {MomentoLocal(c.Momento),
                                  c.Usuario,
                                  c.Maquina,
                                  std::to_string(c.Ley),
                                  std::to_string(c.Presentacion),
                                  std::to_string(c.Cuota),
                                  c.Copia,
                                  NombreVia(c.Via),
                                  c.Impresora,
                                  c.Trabajo ? std::to_string(*c.Trabajo) : std::string(),
                                  c.Archivo.string(),
                                  Formato(c.Total, "0.00"),
                                  c.Vencimiento.Valida() ? Formato(c.Vencimiento, "dd/mm/yyyy") : std::string(),
                                  c.CondicionInteres ? "si" : "no",
                                  c.LineaPago};
    std::string fila;
    for (const std::string& campo : campos) fila += (&campo == campos ? "" : ",") + CeldaCsv(campo);
    return fila + "\r\n";
}

}  // namespace tpx
