/*
 * Keeps the register of issued coupon copies in the local SQLite table Historial and reads it
 * back, joined with the office server's register when one is configured. Rows are written either
 * confirmed at once or in two steps: first as intended, then confirmed or dropped according to
 * what became of their file. The columns lConfirmada and lEnviada are the state that writers and
 * readers share. With a server, a read takes this PC's waiting rows before it asks the server, and
 * an ErrorTpx from the server can make it fall back on local rows. The rest converts days and
 * moments and builds the CSV lines.
 */
#include "db/Historial.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "common/Csv.h"
#include "common/Error.h"
#include "common/Formato.h"
#include "common/Nombres.h"
#include "db/BaseDatos.h"
#include "db/RegistroOficina.h"

namespace tpx {
namespace {

// These words are stored in cVia and read back by ViaDeTexto, so the two must change together; a
// word changed here alone would make old or new rows read as Cupon.
const char* TextoVia(ViaCopia via) {
    switch (via) {
        case ViaCopia::Cupon: return "cupon";
        case ViaCopia::Reimpresion: return "reimpresion";
        case ViaCopia::Talonario: return "talonario";
        case ViaCopia::Lote: return "lote";
    }
    return "cupon";
}

// A text it does not know gives Cupon instead of an error, so a row with an unexpected cVia can
// still be listed.
ViaCopia ViaDeTexto(const std::string& t) {
    if (t == "reimpresion") return ViaCopia::Reimpresion;
    if (t == "talonario") return ViaCopia::Talonario;
    if (t == "lote") return ViaCopia::Lote;
    return ViaCopia::Cupon;
}

// Shared by the reads that pass their rows to CopiaDeFila, which looks the columns up by name: a
// column it reads must be in this list. nId is not part of the copy, but RecorroLocales pages by
// it.
const char* const ColumnasHistorial =
    "nId, fMomento, cUsuario, cMaquina, nLey, nPresen, nCuota, cCopia, cVia, cImpresora, nTrabajo, cArchivo, "
    "nTotal, fVencim, lInteres, cLineaPago, cIdentificador";

// The inverse of AnotoCopia. A null nTrabajo leaves Trabajo unset, and an fVencim that is not a
// date leaves Vencimiento at its default, so the optional data stays absent instead of becoming a
// zero.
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
    c.Identificador = r.Campo("cIdentificador").ATexto();
    return c;
}

// Which of this PC's rows a read takes: all of them (no server, or the server away), or those
// still waiting for the server (the server has the others).
enum class Locales { Todas, PorEnviar, Enviadas };

// The fragment starts with AND, so it must follow a WHERE that already has a condition. It holds
// no placeholder, so it can go between other conditions without shifting the bound values.
// PorEnviar and Enviadas split Todas in two as long as lEnviada is not null.
const char* CondicionLocales(Locales cuales) {
    switch (cuales) {
        // Intended rows of a booklet or batch file that has not taken its name are nobody's yet.
        case Locales::Todas: return " AND lConfirmada = 1";
        case Locales::PorEnviar: return " AND lConfirmada = 1 AND lEnviada = 0";
        case Locales::Enviadas: return " AND lConfirmada = 1 AND lEnviada <> 0";
    }
    return "";
}

// A text the LIKE of a filter takes literally, inside '%...%' with '\' as escape.
std::string ParteLiteral(const std::string& t) {
    std::string r;
    for (char c : t) {
        // The backslash is escaped as well, because it is the escape character itself. The text
        // caja_1 becomes caja\_1, so it does not also match cajaX1.
        if (c == '%' || c == '_' || c == '\\') r += '\\';
        r += c;
    }
    return r;
}

// Moments are whole seconds, so two copies of an installment can share one; the higher nId then
// decides which is the latest. The order by fMomento relies on the text from IsoUtc sorting as
// time does.
std::optional<CopiaEmitida> UltimaLocal(BaseDatos& base, int ley, std::int64_t presentacion, std::int64_t cuota,
                                        Locales cuales) {
    Resultado r = base.AbrirResultado(std::string("SELECT ") + ColumnasHistorial +
                                          " FROM Historial WHERE nLey = ? AND nPresen = ? AND nCuota = ?" +
                                          CondicionLocales(cuales) + " ORDER BY fMomento DESC, nId DESC LIMIT 1",
                                      {Valor(ley), Valor(presentacion), Valor(cuota)});
    if (r.Fin()) return std::nullopt;
    return CopiaDeFila(r);
}

std::map<std::int64_t, std::int64_t> SalidasLocales(BaseDatos& base, int ley, std::int64_t presentacion,
                                                    Locales cuales) {
    // MAX compares the stored texts, which again needs their order to be that of time. An
    // installment with no row that passes is absent from the map, not present with a zero.
    Resultado r = base.AbrirResultado(std::string("SELECT nCuota, MAX(fMomento) AS fUltimo FROM Historial "
                                                  "WHERE nLey = ? AND nPresen = ?") +
                                          CondicionLocales(cuales) + " GROUP BY nCuota",
                                      {Valor(ley), Valor(presentacion)});
    std::map<std::int64_t, std::int64_t> salidas;
    for (; !r.Fin(); r.Siguiente())
        salidas[r.Campo("nCuota").AEntero("nCuota")] = DesdeIsoUtc(r.Campo("fUltimo").ATexto());
    return salidas;
}

// This PC's rows that pass, newest first, while `cadaUna` returns true; false when it stopped.
bool RecorroLocales(BaseDatos& base, const FiltroHistorial& filtro, Locales cuales,
                    const std::function<bool(const CopiaEmitida&)>& cadaUna) {
    // Every value is bound: no text of a filter is ever part of the statement.
    std::string donde = std::string(" WHERE 1") + CondicionLocales(cuales);
    // The values are bound by position, so each must be added in the same step as its placeholder
    // and in the same order.
    std::vector<Valor> valores;
    if (filtro.Ley) {
        donde += " AND nLey = ?";
        valores.emplace_back(*filtro.Ley);
    }
    if (filtro.Presentacion) {
        donde += " AND nPresen = ?";
        valores.emplace_back(*filtro.Presentacion);
    }
    if (filtro.Desde) {
        donde += " AND fMomento >= ?";
        valores.emplace_back(IsoUtc(ComienzoDelDia(*filtro.Desde)));
    }
    // The end is exclusive, so the last day counts whole: Desde and Hasta both on the 5th take
    // from the first moment of the 5th up to, but without, the first moment of the 6th.
    if (filtro.Hasta) {
        donde += " AND fMomento < ?";
        valores.emplace_back(IsoUtc(FinDelDia(*filtro.Hasta)));
    }
    // LIKE ignores the letter case of ASCII letters, as login and host names are written.
    if (!filtro.Usuario.empty()) {
        donde += " AND cUsuario LIKE '%' || ? || '%' ESCAPE '\\'";
        valores.emplace_back(ParteLiteral(filtro.Usuario));
    }
    if (!filtro.Maquina.empty()) {
        donde += " AND cMaquina LIKE '%' || ? || '%' ESCAPE '\\'";
        valores.emplace_back(ParteLiteral(filtro.Maquina));
    }
    // Pages of rows, newest first, each after the last row of the one before.
    constexpr std::size_t Pagina = 2000;
    // The nId of the last row seen, unset for the first page. Continuing below it, instead of
    // skipping a number of rows, keeps rows with higher ids that are added during the read from
    // shifting the pages. The order is therefore by nId and not by fMomento.
    std::optional<std::int64_t> antes;
    for (;;) {
        // A fresh copy for each page, since the id and the limit are appended after the values of
        // the filter; adding them to `valores` would pile them up from page to page.
        std::vector<Valor> parametros = valores;
        std::string sql = std::string("SELECT ") + ColumnasHistorial + " FROM Historial" + donde;
        if (antes) {
            sql += " AND nId < ?";
            parametros.emplace_back(*antes);
        }
        sql += " ORDER BY nId DESC LIMIT ?";
        parametros.emplace_back(static_cast<std::int64_t>(Pagina));
        Resultado r = base.AbrirResultado(sql, parametros);
        for (; !r.Fin(); r.Siguiente()) {
            antes = r.Campo("nId").AEntero("nId");
            if (!cadaUna(CopiaDeFila(r))) return false;
        }
        // A page that is not full is the last one. With 4500 rows the pages hold 2000, 2000 and
        // 500; with exactly 4000, a third and empty page ends the loop.
        if (r.Filas() < Pagina) return true;
    }
}

Valor TextoONulo(const std::string& t) { return t.empty() ? Valor() : Valor(t); }

}  // namespace

// Tries the account name of the effective user, then USER, then the numeric id as text, so the
// result is never empty. getpwuid returns storage that a later call may overwrite, which is why
// the name is copied at once.
std::string UsuarioActual() {
    std::string nombre;
    if (const passwd* p = getpwuid(geteuid()); p && p->pw_name) nombre = p->pw_name;
    if (nombre.empty())
        if (const char* u = std::getenv("USER")) nombre = u;
    return nombre.empty() ? std::to_string(geteuid()) : nombre;
}

std::string MaquinaActual() {
    char nombre[256] = {};
    // The last byte is kept out of the call and stays zero: a host name cut to fit need not come
    // back terminated. A failure gives an empty name.
    if (gethostname(nombre, sizeof nombre - 1) != 0) return "";
    return nombre;
}

std::int64_t MomentoActual() { return static_cast<std::int64_t>(std::time(nullptr)); }

namespace {

// Opens no transaction, so that its callers can group several rows. The column list, the
// placeholders and the values match by position. A copy without an identifier gets one in its row
// alone, as `c` is not changed; a caller that must find the row again by identifier has to set it
// beforehand.
void AnotoCopia(BaseDatos& base, const CopiaEmitida& c, bool confirmada) {
    base.Ejecutar(
        "INSERT INTO Historial (fMomento, cUsuario, cMaquina, nLey, nPresen, nCuota, cCopia, cVia, cImpresora, "
        "nTrabajo, cArchivo, nTotal, fVencim, lInteres, cLineaPago, lConfirmada, cIdentificador) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Valor(IsoUtc(c.Momento)), Valor(c.Usuario), Valor(c.Maquina), Valor(c.Ley), Valor(c.Presentacion),
         Valor(c.Cuota), Valor(c.Copia), Valor(TextoVia(c.Via)), TextoONulo(c.Impresora),
         c.Trabajo ? Valor(*c.Trabajo) : Valor(), TextoONulo(c.Archivo.string()), Valor(c.Total.Diezmilesimos()),
         c.Vencimiento.Valida() ? Valor(c.Vencimiento) : Valor(), Valor(c.CondicionInteres ? 1 : 0),
         Valor(c.LineaPago), Valor(confirmada ? 1 : 0),
         Valor(c.Identificador.empty() ? NuevoIdentificador() : c.Identificador)});
}

}  // namespace

// Begins no transaction itself: a caller that needs all the rows or none must hold one around the
// call.
void AnotoCopias(BaseDatos& base, const std::vector<CopiaEmitida>& copias) {
    for (const CopiaEmitida& c : copias) AnotoCopia(base, c, true);
}

std::vector<std::int64_t> AnotoCopiasPrevistas(BaseDatos& base, std::vector<CopiaEmitida>& copias) {
    std::vector<std::int64_t> ids;
    Transaccion t(base);
    for (CopiaEmitida& c : copias) {
        // Set in the caller's own copy, not just in the row, because ConfirmoCopias later receives
        // the same copies and looks for the rows by this value.
        if (c.Identificador.empty()) c.Identificador = NuevoIdentificador();
        AnotoCopia(base, c, false);
        // Must be read right after the insert and on the same connection, before another insert
        // replaces it. The ids are used as nId later, and ids[i] belongs to copias[i].
        ids.push_back(static_cast<std::int64_t>(sqlite3_last_insert_rowid(base.Manejador())));
    }
    t.Confirmar();
    return ids;
}

void ConfirmoCopias(BaseDatos& base, const std::vector<std::int64_t>& ids, const std::vector<CopiaEmitida>& copias) {
    Transaccion t(base);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Ids and copies are paired by position, so `copias` must keep the order it had in
        // AnotoCopiasPrevistas. Ids beyond the last copy are left as they were.
        if (i >= copias.size()) break;
        const CopiaEmitida& c = copias[i];
        // By the row's identifier: another run's review may have dropped it meanwhile (its file was
        // not there yet) and another copy taken its id since; the file is the one that took the
        // name (in a shared print folder the name intended may have gone to another clerk's print).
        const auto antes = sqlite3_total_changes64(base.Manejador());
        if (!c.Identificador.empty())
            base.Ejecutar("UPDATE Historial SET lConfirmada = 1, cArchivo = ? WHERE nId = ? AND cIdentificador = ?",
                          {TextoONulo(c.Archivo.string()), Valor(ids[i]), Valor(c.Identificador)});
        else
            base.Ejecutar("UPDATE Historial SET lConfirmada = 1, cArchivo = ? WHERE nId = ? AND fMomento = ? AND "
                          "cMaquina = ? AND nLey = ? AND nPresen = ? AND nCuota = ? AND cCopia = ?",
                          {TextoONulo(c.Archivo.string()), Valor(ids[i]), Valor(IsoUtc(c.Momento)), Valor(c.Maquina),
                           Valor(c.Ley), Valor(c.Presentacion), Valor(c.Cuota), Valor(c.Copia)});
        // An unchanged total means that the update matched no row, so the copy is inserted anew. A
        // row that a review already confirmed still matches, since the update does not ask for
        // lConfirmada = 0; it takes the final file name and is not doubled.
        if (sqlite3_total_changes64(base.Manejador()) == antes) AnotoCopia(base, c, true);
    }
    t.Confirmar();
}

void DescartoCopiasPrevistas(BaseDatos& base, const std::vector<std::int64_t>& ids) {
    Transaccion t(base);
    // The condition on lConfirmada keeps a row that has been confirmed meanwhile, and an id that
    // no longer exists deletes nothing.
    for (std::int64_t id : ids)
        base.Ejecutar("DELETE FROM Historial WHERE lConfirmada = 0 AND nId = ?", {Valor(id)});
    t.Confirmar();
}

// Works in two passes: the intended rows are read and their files looked up first, and the changes
// follow in one transaction, which is thus not held open during the disk checks.
RevisionPrevistas RevisoCopiasPrevistas(BaseDatos& base) {
    RevisionPrevistas r;
    std::vector<std::pair<std::int64_t, bool>> filas;
    {
        Resultado q = base.AbrirResultado("SELECT nId, cArchivo FROM Historial WHERE lConfirmada = 0");
        for (; !q.Fin(); q.Siguiente()) {
            const std::string archivo = q.Campo("cArchivo").EsNulo() ? std::string() : q.Campo("cArchivo").ATexto();
            // With an error code, exists returns false instead of throwing, so a path that cannot
            // be examined counts as absent, like an empty one.
            std::error_code ec;
            filas.emplace_back(q.Campo("nId").AEntero("nId"),
                               !archivo.empty() && std::filesystem::exists(std::filesystem::path(archivo), ec));
        }
    }
    if (filas.empty()) return r;
    Transaccion t(base);
    for (const auto& [id, esta] : filas) {
        // The statement repeats lConfirmada = 0 because another process may have settled the row
        // since the first pass. Counting the real changes keeps such a row out of both totals.
        const auto antes = sqlite3_total_changes64(base.Manejador());
        base.Ejecutar((esta ? "UPDATE Historial SET lConfirmada = 1" : "DELETE FROM Historial") +
                          std::string(" WHERE lConfirmada = 0 AND nId = ?"),
                      {Valor(id)});
        (esta ? r.Confirmadas : r.Descartadas) +=
            static_cast<std::size_t>(sqlite3_total_changes64(base.Manejador()) - antes);
    }
    t.Confirmar();
    return r;
}

namespace {

// A read of the office register: this PC's waiting rows joined to the server's, or, when the server
// does not answer, all of this PC's rows (and the read says so). Without a server, the local rows.
template <class T, class Local, class Servidor, class Junto>
T LeoRegistro(BaseDatos& base, Local local, Servidor servidor, Junto junto) {
    if (!ConServidor(base)) return local(Locales::Todas);
    // Read before the server on purpose. A row sent between the two reads then shows up in both,
    // which `junto` can resolve; in the opposite order it could be missing from both.
    T propias = local(Locales::PorEnviar);
    try {
        T delServidor = servidor();
        MarcoLectura(base, false);
        return junto(std::move(propias), std::move(delServidor));
    } catch (const ErrorTpx& e) {
        // Only an ErrorTpx leads here; other exceptions pass through. `propias` holds just the
        // waiting rows, so the fallback reads the local table again with Todas.
        MarcoLectura(base, true, e.what());
        return local(Locales::Todas);
    }
}

}  // namespace

std::optional<CopiaEmitida> UltimaCopia(BaseDatos& base, int ley, std::int64_t presentacion, std::int64_t cuota) {
    using Ultima = std::optional<CopiaEmitida>;
    return LeoRegistro<Ultima>(
        base, [&](Locales cuales) { return UltimaLocal(base, ley, presentacion, cuota, cuales); },
        [&] { return UltimaCopiaServidor(base, ley, presentacion, cuota); },
        // A row that still waits has not reached the server: it is the newer one.
        [](Ultima propia, Ultima delServidor) { return propia ? propia : delServidor; });
}

std::vector<CopiaEmitida> CopiasPorLineaPago(BaseDatos& base, const std::string& linea) {
    using Copias = std::vector<CopiaEmitida>;
    return LeoRegistro<Copias>(
        base,
        [&](Locales cuales) {
            Resultado r = base.AbrirResultado(std::string("SELECT ") + ColumnasHistorial +
                                                  " FROM Historial WHERE cLineaPago = ?" + CondicionLocales(cuales) +
                                                  " ORDER BY fMomento DESC, nId DESC",
                                              {Valor(linea)});
            Copias copias;
            for (; !r.Fin(); r.Siguiente()) copias.push_back(CopiaDeFila(r));
            return copias;
        },
        [&] { return CopiasPorLineaPagoServidor(base, linea); },
        // The rows that still wait have not reached the server: they are the newest.
        [](Copias propias, Copias delServidor) {
            // A row sent between the two reads arrives from both sides under one identifier. The
            // local one is kept, and the server's other rows follow behind the waiting ones.
            std::set<std::string> ya;
            for (const CopiaEmitida& c : propias) ya.insert(c.Identificador);
            for (CopiaEmitida& c : delServidor)
                if (!ya.count(c.Identificador)) propias.push_back(std::move(c));
            return propias;
        });
}

std::map<std::int64_t, std::int64_t> UltimasSalidasDelPlan(BaseDatos& base, int ley, std::int64_t presentacion) {
    using Salidas = std::map<std::int64_t, std::int64_t>;
    return LeoRegistro<Salidas>(
        base, [&](Locales cuales) { return SalidasLocales(base, ley, presentacion, cuales); },
        [&] { return SalidasDelPlanServidor(base, ley, presentacion); },
        [](Salidas propias, Salidas delServidor) {
            // The later moment wins for each installment. One that the server lacks is created
            // with 0 and then raised: local {3: 200} and server {4: 90} give {3: 200, 4: 90}.
            for (const auto& [cuota, momento] : propias)
                if (auto& m = delServidor[cuota]; m < momento) m = momento;
            return delServidor;
        });
}

void RecorroHistorial(BaseDatos& base, const FiltroHistorial& filtro,
                      const std::function<void(const CopiaEmitida&)>& cadaUna, std::size_t cuantas) {
    std::size_t dadas = 0;
    // Hands on one row and tells the walk whether to go on. With `cuantas` at 2, the first row
    // gives 1 < 2 and continues, the second gives 2 < 2 and stops. Zero means no limit. The count
    // runs across the local and the server rows.
    auto doy = [&](const CopiaEmitida& c) {
        cadaUna(c);
        return cuantas == 0 || ++dadas < cuantas;
    };
    if (!ConServidor(base)) {
        RecorroLocales(base, filtro, Locales::Todas, doy);
        return;
    }
    // This PC's waiting rows first: they have not reached the server, so they are its newest.
    std::set<std::string> propias;
    // False here means that the limit was reached among the waiting rows, so the server need not
    // be asked.
    if (!RecorroLocales(base, filtro, Locales::PorEnviar, [&](const CopiaEmitida& c) {
            propias.insert(c.Identificador);
            return doy(c);
        }))
        return;
    bool delServidor = false;
    try {
        // A row sent while this read went on is already listed.
        const auto desde = filtro.Desde ? std::optional<std::int64_t>(ComienzoDelDia(*filtro.Desde)) : std::nullopt;
        const auto hasta = filtro.Hasta ? std::optional<std::int64_t>(FinDelDia(*filtro.Hasta)) : std::nullopt;
        RecorroServidor(base, filtro, desde, hasta, [&](const CopiaEmitida& c) {
            // Set before the row is handed on or skipped, so that an ErrorTpx thrown by `cadaUna`
            // itself is also passed on and not taken for a server that does not answer.
            delServidor = true;
            // A row already listed returns true: the walk continues, and the row does not count
            // towards `cuantas`.
            return propias.count(c.Identificador) ? true : doy(c);
        });
        MarcoLectura(base, false);
    } catch (const ErrorTpx& e) {
        if (delServidor) throw;  // part of the list came from the server: no list of two halves
        MarcoLectura(base, true, e.what());
        // The waiting rows were walked above, so only the sent ones are asked for. `doy` keeps its
        // count, so the limit still covers the whole list.
        RecorroLocales(base, filtro, Locales::Enviadas, doy);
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

std::int64_t FinDelDia(Fecha dia) {
    // The day after, from its first moment on, is out.
    std::tm local{};
    // tm counts years from 1900 and months from 0, and mktime carries a day past the end of the
    // month. For 31/12/2026 the fields are 126, 11 and 32, which becomes 1/1/2027.
    local.tm_year = dia.Anio - 1900;
    local.tm_mon = dia.Mes - 1;
    local.tm_mday = dia.Dia + 1;
    // Lets mktime work out whether summer time applies on that date. Going by the calendar instead
    // of adding 86400 seconds also gives the right end for days of 23 or 25 hours.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

std::int64_t ComienzoDelDia(Fecha dia) {
    // The hour, minute and second stay at zero, so mktime is asked for local midnight.
    std::tm local{};
    local.tm_year = dia.Anio - 1900;
    local.tm_mon = dia.Mes - 1;
    local.tm_mday = dia.Dia;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

// A printer takes precedence over a file. Without a job number the printer's name stands alone,
// and with neither printer nor file the result is empty.
std::string LugarDeCopia(const CopiaEmitida& c) {
    if (!c.Impresora.empty())
        return c.Impresora + (c.Trabajo ? ", trabajo " + std::to_string(*c.Trabajo) : std::string());
    return c.Archivo.string();
}

// For people and the CSV, not for storage: ViaDeTexto does not know the accented words and would
// read "reimpresión" as Cupon.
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
    // The names must stay in step with the array in FilaCsvHistorial, in number and in order, or
    // the cells would fall under the wrong headings.
    return "fecha,usuario,maquina,ley,presentacion,cuota,ejemplar,via,impresora,trabajo,archivo,total,vencimiento,"
           "con_interes,linea_pago\r\n";
}

std::string FilaCsvHistorial(const CopiaEmitida& c) {
    // A missing job or an invalid due date gives an empty cell instead of being left out, so the
    // later columns keep their place.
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
    // The address tells the first cell, which takes no comma before it. This works because `campo`
    // is a reference into the array; a copy would have another address.
    for (const std::string& campo : campos) fila += (&campo == campos ? "" : ",") + CeldaCsv(campo);
    return fila + "\r\n";
}

}  // namespace tpx
