#include "db/ModuloDbase.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/Error.h"
#include "common/Nombres.h"
#include "db/IndicesDbase.h"
#include "db/LectorDbf.h"

namespace tpx {
namespace {

namespace fs = std::filesystem;

std::atomic<unsigned long long> recorridosCompletos{0};
std::atomic<unsigned long long> registrosLeidos{0};

// A module argument arrives as the raw SQL token: 'text' (with '' inside), "text", [text].
std::string SinComillas(std::string_view a) {
    while (!a.empty() && std::isspace(static_cast<unsigned char>(a.front()))) a.remove_prefix(1);
    while (!a.empty() && std::isspace(static_cast<unsigned char>(a.back()))) a.remove_suffix(1);
    if (a.size() >= 2) {
        char q = a.front(), fin = a.back();
        if (q == '[' && fin == ']') return std::string(a.substr(1, a.size() - 2));
        if ((q == '\'' || q == '"' || q == '`') && fin == q) {
            std::string r;
            for (std::size_t i = 1; i + 1 < a.size(); ++i) {
                r.push_back(a[i]);
                if (a[i] == q && i + 2 < a.size() && a[i + 1] == q) ++i;
            }
            return r;
        }
    }
    return std::string(a);
}

// The file <carpeta><tabla>.dbf; on a case-sensitive file system a name that differs only in
// letter case is accepted too (Z729PRES.DBF).
fs::path BuscoArchivo(const std::string& carpeta, const std::string& tabla, bool& encontrado) {
    const std::string nombre = tabla + ".dbf";
    auto hallado = BuscoArchivoSinCaso(carpeta, nombre);
    encontrado = hallado.has_value();
    return hallado ? *hallado : fs::path(carpeta.empty() ? std::string(".") : carpeta) / nombre;
}

const char* TipoDeclarado(char tipo) {
    switch (tipo) {
    case 'N': case 'F': return "NUMERIC";
    case 'D': return "DATE";
    case 'L': return "INTEGER";
    default: return "TEXT";
    }
}

std::string ComillasSql(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        r.push_back(c);
        if (c == '"') r.push_back('"');
    }
    return r + "\"";
}

// ---- the virtual table ----------------------------------------------------------------

struct TablaDbase : sqlite3_vtab {
    sqlite3* Db = nullptr;
    std::string Nombre;
    std::string Carpeta;
    std::string Origen;
    fs::path Archivo;
    std::string Error;  // why the file could not be read when attached; empty when it could
    std::vector<CampoDbf> Columnas;
    std::uint32_t RegistrosVistos = 0;

    std::mutex Mutex;  // guards the reader, the version held and the sample below
    std::shared_ptr<LectorDbf> Lector;
    // The coupon version (see VersionUnicaDbase) under which Lector was last taken, and the
    // file's signature when it could not be opened under it.
    unsigned long long Version = 0;
    std::optional<FirmaArchivo> FirmaFallida;
    std::string FallaVersion;  // why it could not be read under that version
    std::vector<int> CampoDeColumna;  // column -> field of Lector
    FirmaArchivo FirmaMuestra;
    std::vector<double> FilasPorClave;  // per column, from a sample of the file
};

struct CursorDbase : sqlite3_vtab_cursor {
    std::shared_ptr<LectorDbf> Lector;
    std::vector<int> CampoDeColumna;
    std::shared_ptr<const IndiceDbf> Indice;
    const std::uint32_t* Pos = nullptr;  // index mode: current and end of the record list
    const std::uint32_t* FinLista = nullptr;
    std::vector<std::uint32_t> EnOrden;  // a range's records in file order, which Pos walks
    bool PorIndice = false;
    bool Fin = true;
    std::uint32_t Numero = 0;  // current record
    const char* Actual = nullptr;
    BloqueDbf Bloque;
    unsigned long long Leidos = 0;  // records given since last added to registrosLeidos

    void SumoLeidos() {
        if (Leidos) registrosLeidos += Leidos;
        Leidos = 0;
    }
};

// The registry of attached tables outlives every connection: a connection kept in a static
// object is closed after this file's statics would be destroyed.
struct Registro {
    std::mutex Mutex;
    std::vector<TablaDbase*> Tablas;
    std::map<sqlite3*, unsigned long long> Versiones;  // connections reading under one version
};
Registro& registro = *new Registro;
std::mutex& mutexTablas = registro.Mutex;
std::vector<TablaDbase*>& tablas = registro.Tablas;
// Connections reading under one version, with the number of that version (never 0).
std::map<sqlite3*, unsigned long long>& versiones = registro.Versiones;
unsigned long long ultimaVersion = 0;

unsigned long long VersionDe(sqlite3* db) {
    std::lock_guard<std::mutex> l(mutexTablas);
    auto it = versiones.find(db);
    return it == versiones.end() ? 0 : it->second;
}

// What stands under a table's name when it is not a regular file, in words; empty if nothing
// (or a regular file) is there.
std::string QueHayEn(const fs::path& p) {
    auto enPalabras = [](fs::file_type tipo) -> std::string {
        switch (tipo) {
        case fs::file_type::regular: return {};
        case fs::file_type::directory: return "una carpeta";
        case fs::file_type::fifo: return "una tubería (FIFO)";
        case fs::file_type::character: case fs::file_type::block: return "un dispositivo";
        case fs::file_type::socket: return "un socket";
        default: return "algo que no es un archivo común";
        }
    };
    std::error_code ec;
    const fs::file_status propio = fs::symlink_status(p, ec);
    if (ec || !fs::exists(propio)) return {};
    if (!fs::is_symlink(propio)) return enPalabras(propio.type());
    const fs::file_status destino = fs::status(p, ec);
    if (ec == std::errc::too_many_symbolic_link_levels) return "un enlace simbólico que forma un bucle";
    if (ec || !fs::exists(destino)) return "un enlace simbólico a un archivo que no existe";
    const std::string que = enPalabras(destino.type());
    return que.empty() ? que : "un enlace simbólico a " + que;
}

// The message for a table file that cannot be found: says what is in its place, if anything.
std::string FaltaArchivo(const fs::path& archivo, const std::string& carpeta, const std::string& origen,
                         const std::string& tabla) {
    std::error_code ec;
    fs::path lugar = archivo;
    for (fs::directory_iterator it(carpeta.empty() ? fs::path(".") : fs::path(carpeta), ec), fin; !ec && it != fin;
         it.increment(ec))
        if (IgualSinCaso(it->path().filename().string(), origen + ".dbf")) lugar = it->path();
    const std::string que = QueHayEn(lugar);
    if (!que.empty())
        return "En lugar del archivo " + lugar.string() + " de la tabla " + tabla + " hay " + que +
               ", no una tabla dBASE.";
    return "No se encuentra el archivo " + archivo.string() + " de la tabla " + tabla + ".";
}

int FallaVtab(sqlite3_vtab* vt, const std::string& mensaje) {
    sqlite3_free(vt->zErrMsg);
    vt->zErrMsg = sqlite3_mprintf("%s", mensaje.c_str());
    return SQLITE_ERROR;
}

int Conecto(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** ppVtab, char** pzErr) {
    auto t = std::make_unique<TablaDbase>();
    t->Db = db;
    t->Nombre = argc > 2 ? argv[2] : "";
    std::string conexion = argc > 3 ? SinComillas(argv[3]) : "";
    t->Origen = argc > 4 ? SinComillas(argv[4]) : t->Nombre;
    std::string esquema;
    const std::string min = Minusculas(conexion);
    const auto p = min.find("database=");
    if (p == std::string::npos) {
        t->Error = "La conexión de la tabla " + t->Nombre + " no indica la carpeta de datos (DATABASE=).";
    } else {
        t->Carpeta = conexion.substr(p + 9);
        bool encontrado = false;
        t->Archivo = BuscoArchivo(t->Carpeta, t->Origen, encontrado);
        if (!encontrado) {
            t->Error = FaltaArchivo(t->Archivo, t->Carpeta, t->Origen, t->Nombre);
        } else {
            try {
                auto lector = std::make_shared<LectorDbf>(t->Archivo);
                t->Columnas = lector->Campos();
                t->RegistrosVistos = lector->Registros();
                for (std::size_t i = 0; i < t->Columnas.size(); ++i) t->CampoDeColumna.push_back(static_cast<int>(i));
                t->Lector = std::move(lector);
                esquema = "CREATE TABLE x(";
                for (std::size_t i = 0; i < t->Columnas.size(); ++i) {
                    if (i) esquema += ", ";
                    esquema += ComillasSql(t->Columnas[i].Nombre) + " " + TipoDeclarado(t->Columnas[i].Tipo);
                }
                esquema += ")";
            } catch (const std::exception& e) {
                t->Error = std::string(e.what()) + " (tabla " + t->Nombre + ")";
            }
        }
    }
    int rc = SQLITE_OK;
    if (!esquema.empty()) {
        rc = sqlite3_declare_vtab(db, esquema.c_str());
        if (rc != SQLITE_OK) {
            t->Error = "El archivo " + t->Archivo.string() + " de la tabla " + t->Nombre +
                       " tiene campos que no se pueden usar como columnas: " + sqlite3_errmsg(db) + ".";
            esquema.clear();
        }
    }
    if (esquema.empty()) {
        // Placeholder, so the attachment can still be dropped or attached again.
        t->Columnas.clear();
        t->CampoDeColumna.clear();
        t->Lector.reset();
        rc = sqlite3_declare_vtab(db, "CREATE TABLE x(\"sin_datos\" TEXT)");
        if (rc != SQLITE_OK) {
            *pzErr = sqlite3_mprintf("%s", sqlite3_errmsg(db));
            return rc;
        }
    }
    {
        std::lock_guard<std::mutex> l(mutexTablas);
        tablas.push_back(t.get());
    }
    *ppVtab = t.release();
    return SQLITE_OK;
}

int Desconecto(sqlite3_vtab* vt) {
    auto* t = static_cast<TablaDbase*>(vt);
    {
        std::lock_guard<std::mutex> l(mutexTablas);
        tablas.erase(std::remove(tablas.begin(), tablas.end(), t), tablas.end());
    }
    sqlite3_free(t->zErrMsg);
    delete t;
    return SQLITE_OK;
}

// The reader of the file as it is now: reopened when its size or time changed. Under a coupon
// version the reader first taken is kept, so every statement of the coupon reads the same
// file. Fails with the reason the file cannot be read.
std::shared_ptr<LectorDbf> LectorActual(TablaDbase& t, std::vector<int>& campoDeColumna) {
    if (!t.Error.empty()) throw ErrorTpx(t.Error);
    const unsigned long long version = VersionDe(t.Db);
    std::lock_guard<std::mutex> l(t.Mutex);
    if (version != 0 && t.Version == version) {
        if (t.FirmaFallida || !t.Lector) throw ErrorTpx(t.FallaVersion);
        campoDeColumna = t.CampoDeColumna;
        return t.Lector;
    }
    t.Version = version;
    t.FirmaFallida.reset();
    t.FallaVersion.clear();
    FirmaArchivo f = FirmaDe(t.Archivo);
    try {
        if (f.Tamanio < 0) {
            bool encontrado = false;
            fs::path otro = BuscoArchivo(t.Carpeta, t.Origen, encontrado);
            if (!encontrado) throw ErrorTpx(FaltaArchivo(t.Archivo, t.Carpeta, t.Origen, t.Nombre));
            t.Archivo = otro;
            f = FirmaDe(t.Archivo);
        }
        if (!t.Lector || !(t.Lector->Firma() == f)) {
            t.Lector.reset();
            auto nuevo = std::make_shared<LectorDbf>(t.Archivo);
            std::vector<int> mapa;
            for (const CampoDbf& c : t.Columnas) {
                int i = nuevo->IndiceCampo(c.Nombre);
                if (i < 0 || nuevo->Campos()[i].Tipo != c.Tipo)
                    throw ErrorTpx("La estructura del archivo " + t.Archivo.string() + " cambió (campo " + c.Nombre +
                                   "); vuelva a vincular la tabla " + t.Nombre + ".");
                mapa.push_back(i);
            }
            t.Lector = std::move(nuevo);
            t.CampoDeColumna = std::move(mapa);
            t.RegistrosVistos = t.Lector->Registros();
        }
    } catch (const std::exception& e) {
        t.FirmaFallida = f;
        t.FallaVersion = e.what();
        throw;
    }
    campoDeColumna = t.CampoDeColumna;
    return t.Lector;
}

// Rows per value of each column, guessed from a few spread runs of records (raw bytes), so
// that the most selective of several equalities is the one looked up.
void MuestreoColumnas(TablaDbase& t) {
    std::lock_guard<std::mutex> l(t.Mutex);
    if (!t.Lector || (!t.FilasPorClave.empty() && t.FirmaMuestra == t.Lector->Firma())) return;
    const LectorDbf& lec = *t.Lector;
    const std::uint32_t total = lec.Registros();
    constexpr std::uint32_t Tramos = 64, PorTramo = 16;
    std::vector<std::unordered_set<std::string_view>> distintos(t.Columnas.size());
    std::vector<std::string> guardados;
    guardados.reserve(Tramos * PorTramo);
    std::size_t vistos = 0;
    BloqueDbf bloque;
    try {
        auto tomo = [&](std::uint32_t n) {
            const char* r = lec.Registro(n, bloque, false);
            if (!r) return;
            guardados.emplace_back(r, lec.LongitudRegistro());
            const std::string& g = guardados.back();
            ++vistos;
            for (std::size_t c = 0; c < t.Columnas.size(); ++c) {
                const CampoDbf& campo = lec.Campos()[t.CampoDeColumna[c]];
                distintos[c].insert(std::string_view(g).substr(campo.Desplazamiento, campo.Longitud));
            }
        };
        if (total <= Tramos * PorTramo) {
            for (std::uint32_t n = 0; n < total; ++n) tomo(n);
        } else {
            for (std::uint32_t k = 0; k < Tramos; ++k) {
                std::uint32_t desde = static_cast<std::uint32_t>(static_cast<std::uint64_t>(total - PorTramo) * k / (Tramos - 1));
                for (std::uint32_t n = desde; n < desde + PorTramo; ++n) tomo(n);
            }
        }
    } catch (const std::exception&) {
        // A damaged file is reported when it is read; the guess just stays rough.
    }
    t.FilasPorClave.assign(t.Columnas.size(), 10.0);
    for (std::size_t c = 0; c < t.Columnas.size(); ++c)
        if (!distintos[c].empty()) t.FilasPorClave[c] = std::max(1.0, double(vistos) / double(distintos[c].size()));
    t.FirmaMuestra = lec.Firma();
}

// A constraint the index can answer: on a column, usable, and for a text column compared byte by
// byte (another collation, NOCASE say, is left to SQLite).
bool RestriccionIndexable(const TablaDbase& t, sqlite3_index_info* info, int i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.iColumn < 0) return false;
    const CampoDbf& campo = t.Columnas[c.iColumn];
    const char* colacion = sqlite3_vtab_collation(info, i);
    return campo.EsNumero() || campo.Tipo == 'L' || !colacion || sqlite3_stricmp(colacion, "BINARY") == 0;
}

// idxNum of a range: the column plus one, and which bounds follow in argv (the lower first).
constexpr int CotaInferior = 1 << 16, CotaSuperior = 1 << 17, MascaraColumna = 0xFFFF;

// The records of `ind` within a range's bounds (either may be missing); a null bound finds none,
// as SQLite's comparison with NULL is never true. False when the index cannot answer (a bound of
// the other kind, an integer a double would not hold exactly), which is left to a full scan.
bool BuscoTramo(const IndiceDbf& ind, sqlite3_value* desde, sqlite3_value* hasta, RegistrosDeClave& hallados) {
    hallados = {};
    sqlite3_value* cotas[2] = {desde, hasta};
    for (sqlite3_value* v : cotas)
        if (v && sqlite3_value_type(v) == SQLITE_NULL) return true;
    if (ind.Numerico) {
        double numeros[2] = {};
        for (int k = 0; k < 2; ++k) {
            sqlite3_value* v = cotas[k];
            if (!v) continue;
            const int tipo = sqlite3_value_type(v);
            if (tipo == SQLITE_INTEGER) {
                const sqlite3_int64 n = sqlite3_value_int64(v);
                if (n > (sqlite3_int64(1) << 53) || n < -(sqlite3_int64(1) << 53)) return false;
                numeros[k] = static_cast<double>(n);
            } else if (tipo == SQLITE_FLOAT) {
                numeros[k] = sqlite3_value_double(v);
                if (std::isnan(numeros[k])) return false;
            } else {
                return false;
            }
        }
        hallados = ind.Entre(desde ? &numeros[0] : nullptr, hasta ? &numeros[1] : nullptr);
        return true;
    }
    std::string_view textos[2];
    for (int k = 0; k < 2; ++k) {
        sqlite3_value* v = cotas[k];
        if (!v) continue;
        if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
        textos[k] = std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                     static_cast<std::size_t>(sqlite3_value_bytes(v)));
    }
    hallados = ind.Entre(desde ? &textos[0] : nullptr, hasta ? &textos[1] : nullptr);
    return true;
}

// The index of column `col` when the statements have it already, kept or being built; none
// otherwise, and none is built.
std::shared_ptr<const IndiceDbf> IndiceYaPedido(TablaDbase& t, int col) {
    std::shared_ptr<LectorDbf> lector;
    int campo = -1;
    {
        std::lock_guard<std::mutex> l(t.Mutex);
        if (!t.Lector || static_cast<std::size_t>(col) >= t.CampoDeColumna.size()) return nullptr;
        lector = t.Lector;
        campo = t.CampoDeColumna[col];
    }
    if (campo < 0) return nullptr;
    try {
        return IndiceHecho(*lector, static_cast<std::size_t>(campo));
    } catch (const std::exception&) {
        return nullptr;  // the statement that reads the file reports it
    }
}

// With no equality to look up, a range on one column (plan numbers from A to B, say) is taken
// from the column's index, the column with both bounds first. Only an index the statements
// have anyway is used: one built for a range alone would cost the scan it saves, and its memory.
// SQLite checks every row again, so a bound the index reads as inclusive (x > 5) only lets by
// rows it then drops. A date column is left to SQLite: declared DATE, it has numeric affinity,
// so SQLite compares it with '20240301' as with the number 20240301, and its index by the text.
bool EligoTramo(TablaDbase& t, sqlite3_index_info* info, double total) {
    int columna = -1, inferior = -1, superior = -1;
    std::shared_ptr<const IndiceDbf> indice;
    for (int col = 0; col < static_cast<int>(t.Columnas.size()); ++col) {
        if (t.Columnas[col].Tipo == 'D') continue;
        int desde = -1, hasta = -1;
        for (int i = 0; i < info->nConstraint; ++i) {
            const auto& c = info->aConstraint[i];
            if (c.iColumn != col || !RestriccionIndexable(t, info, i)) continue;
            if (c.op == SQLITE_INDEX_CONSTRAINT_GT || c.op == SQLITE_INDEX_CONSTRAINT_GE) desde = i;
            if (c.op == SQLITE_INDEX_CONSTRAINT_LT || c.op == SQLITE_INDEX_CONSTRAINT_LE) hasta = i;
        }
        if (desde < 0 && hasta < 0) continue;
        const bool mejor = columna < 0 || (desde >= 0 && hasta >= 0 && (inferior < 0 || superior < 0));
        if (!mejor) continue;
        if (auto ind = IndiceYaPedido(t, col)) {
            columna = col;
            inferior = desde;
            superior = hasta;
            indice = std::move(ind);
        }
    }
    if (columna < 0) return false;
    int arg = 0, idx = columna + 1;
    if (inferior >= 0) {
        info->aConstraintUsage[inferior].argvIndex = ++arg;
        idx |= CotaInferior;
    }
    if (superior >= 0) {
        info->aConstraintUsage[superior].argvIndex = ++arg;
        idx |= CotaSuperior;
    }
    // Bounds written in the statement are counted in the index; others (a join's) get SQLite's
    // own guess, a quarter of the rows per bound.
    double filas = std::max(1.0, total / (arg == 2 ? 16.0 : 4.0));
    sqlite3_value* desde = nullptr;
    sqlite3_value* hasta = nullptr;
    RegistrosDeClave hallados;
    if ((inferior < 0 || sqlite3_vtab_rhs_value(info, inferior, &desde) == SQLITE_OK) &&
        (superior < 0 || sqlite3_vtab_rhs_value(info, superior, &hasta) == SQLITE_OK) &&
        BuscoTramo(*indice, desde, hasta, hallados))
        filas = std::max<double>(1.0, static_cast<double>(hallados.Hasta - hallados.Desde));
    info->idxNum = idx;
    info->idxStr = sqlite3_mprintf("tramo %s", t.Columnas[columna].Nombre.c_str());
    info->needToFreeIdxStr = 1;
    info->estimatedRows = static_cast<sqlite3_int64>(std::ceil(filas));
    info->estimatedCost = std::log2(total + 1) + filas;
    return true;
}

int MejorIndice(sqlite3_vtab* vt, sqlite3_index_info* info) {
    auto* t = static_cast<TablaDbase*>(vt);
    const double total = std::max<double>(1.0, t->RegistrosVistos);
    int elegido = -1;
    double filas = 0;
    if (t->Error.empty()) {
        bool hayIgualdad = false;
        for (int i = 0; i < info->nConstraint; ++i) {
            const auto& c = info->aConstraint[i];
            if (c.usable && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn >= 0) hayIgualdad = true;
        }
        if (hayIgualdad) MuestreoColumnas(*t);
        for (int i = 0; i < info->nConstraint; ++i) {
            const auto& c = info->aConstraint[i];
            if (c.op != SQLITE_INDEX_CONSTRAINT_EQ || !RestriccionIndexable(*t, info, i)) continue;
            double f = static_cast<std::size_t>(c.iColumn) < t->FilasPorClave.size() ? t->FilasPorClave[c.iColumn] : 10.0;
            if (elegido < 0 || f < filas) {
                elegido = i;
                filas = f;
            }
        }
        if (elegido < 0 && EligoTramo(*t, info, total)) return SQLITE_OK;
    }
    if (elegido >= 0) {
        const int col = info->aConstraint[elegido].iColumn;
        info->aConstraintUsage[elegido].argvIndex = 1;
        info->aConstraintUsage[elegido].omit = 0;  // SQLite checks the value again
        info->idxNum = col + 1;
        info->idxStr = sqlite3_mprintf("igualdad %s", t->Columnas[col].Nombre.c_str());
        info->needToFreeIdxStr = 1;
        info->estimatedRows = static_cast<sqlite3_int64>(std::ceil(filas));
        info->estimatedCost = std::log2(total + 1) + filas;
    } else {
        info->idxNum = 0;
        info->estimatedRows = static_cast<sqlite3_int64>(total);
        info->estimatedCost = total * 2 + 10;
    }
    return SQLITE_OK;
}

int AbroCursor(sqlite3_vtab* vt, sqlite3_vtab_cursor** pp) {
    auto* t = static_cast<TablaDbase*>(vt);
    if (!t->Error.empty()) return FallaVtab(vt, t->Error);
    *pp = new CursorDbase();
    return SQLITE_OK;
}

int CierroCursor(sqlite3_vtab_cursor* cur) {
    static_cast<CursorDbase*>(cur)->SumoLeidos();
    delete static_cast<CursorDbase*>(cur);
    return SQLITE_OK;
}

// Moves to the first live record from the cursor's position on.
void Acomodo(CursorDbase& c) {
    if (c.PorIndice) {
        while (c.Pos != c.FinLista) {
            c.Numero = *c.Pos;
            if (c.Numero < c.Lector->Registros() && (c.Actual = c.Lector->Registro(c.Numero, c.Bloque, false))) {
                ++c.Leidos;
                return;
            }
            ++c.Pos;
        }
        c.Fin = true;
    } else {
        while (c.Numero < c.Lector->Registros()) {
            if ((c.Actual = c.Lector->Registro(c.Numero, c.Bloque, true))) {
                ++c.Leidos;
                return;
            }
            ++c.Numero;
        }
        c.Fin = true;
    }
}

// The records of `ind` whose key equals the statement's value `v` ("= NULL" finds none); false
// when the index cannot answer (a text compared with a number field, or the other way round),
// which is left to a full scan.
bool BuscoClave(const IndiceDbf& ind, sqlite3_value* v, RegistrosDeClave& hallados) {
    hallados = {};
    const int tipo = sqlite3_value_type(v);
    if (tipo == SQLITE_NULL) return true;
    if (ind.Numerico) {
        if (tipo != SQLITE_INTEGER && tipo != SQLITE_FLOAT) return false;
        hallados = ind.Busco(tipo == SQLITE_INTEGER ? static_cast<double>(sqlite3_value_int64(v)) : sqlite3_value_double(v));
        return true;
    }
    if (tipo != SQLITE_TEXT) return false;
    hallados = ind.Busco(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                          static_cast<std::size_t>(sqlite3_value_bytes(v))));
    return true;
}

int Filtro(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto& c = *static_cast<CursorDbase*>(cur);
    auto* t = static_cast<TablaDbase*>(cur->pVtab);
    c.SumoLeidos();
    try {
        c.Lector = LectorActual(*t, c.CampoDeColumna);
        // The block kept from an earlier filtering may be of another version or layout of the file.
        c.Bloque.Cantidad = 0;
        c.Indice.reset();
        c.Fin = false;
        c.PorIndice = false;
        c.Numero = 0;
        c.EnOrden.clear();
        const int columna = (idxNum & MascaraColumna) - 1;
        if (columna >= 0 && argc > 0 && static_cast<std::size_t>(columna) < c.CampoDeColumna.size()) {
            const auto campo = static_cast<std::size_t>(c.CampoDeColumna[columna]);
            const bool tramo = (idxNum & (CotaInferior | CotaSuperior)) != 0;
            auto ind = tramo ? IndiceHecho(*c.Lector, campo) : IndiceDe(*c.Lector, campo);
            RegistrosDeClave hallados;
            const bool responde =
                ind && (tramo ? BuscoTramo(*ind, (idxNum & CotaInferior) ? argv[0] : nullptr,
                                           (idxNum & CotaSuperior) ? argv[argc - 1] : nullptr, hallados)
                              : BuscoClave(*ind, argv[0], hallados));
            // A range over much of the file reads faster as the scan it stands for.
            const auto cuantos = static_cast<std::size_t>(hallados.Hasta - hallados.Desde);
            if (responde && !(tramo && cuantos > c.Lector->Registros() / 4)) {
                c.PorIndice = true;
                c.Indice = ind;
                if (tramo) {
                    // The range's keys come one after another; its rows go out in the file's
                    // order, as the scan would give them.
                    c.EnOrden.assign(hallados.Desde, hallados.Hasta);
                    std::sort(c.EnOrden.begin(), c.EnOrden.end());
                    hallados = {c.EnOrden.data(), c.EnOrden.data() + c.EnOrden.size()};
                }
                c.Pos = hallados.Desde;
                c.FinLista = hallados.Hasta;
            }
        }
        if (!c.PorIndice) ++recorridosCompletos;
        Acomodo(c);
    } catch (const std::exception& e) {
        c.Fin = true;
        return FallaVtab(cur->pVtab, e.what());
    }
    return SQLITE_OK;
}

int Siguiente(sqlite3_vtab_cursor* cur) {
    auto& c = *static_cast<CursorDbase*>(cur);
    try {
        if (c.PorIndice) ++c.Pos;
        else ++c.Numero;
        Acomodo(c);
    } catch (const std::exception& e) {
        c.Fin = true;
        return FallaVtab(cur->pVtab, e.what());
    }
    return SQLITE_OK;
}

int EsFin(sqlite3_vtab_cursor* cur) { return static_cast<CursorDbase*>(cur)->Fin ? 1 : 0; }

int Columna(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
    auto& c = *static_cast<CursorDbase*>(cur);
    if (col < 0 || static_cast<std::size_t>(col) >= c.CampoDeColumna.size()) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    try {
        Valor v = c.Lector->Campo(c.Actual, static_cast<std::size_t>(c.CampoDeColumna[col]), c.Numero);
        const auto& x = v.Variante_();
        if (v.EsEntero()) sqlite3_result_int64(ctx, std::get<std::int64_t>(x));
        else if (v.EsDoble()) sqlite3_result_double(ctx, std::get<double>(x));
        else if (v.EsTexto()) {
            const auto& s = std::get<std::string>(x);
            sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else if (v.EsFecha()) {
            std::string s = std::get<Fecha>(x).Iso();
            sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else
            sqlite3_result_null(ctx);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int IdFila(sqlite3_vtab_cursor* cur, sqlite3_int64* id) {
    *id = static_cast<CursorDbase*>(cur)->Numero + 1;
    return SQLITE_OK;
}

int Renombro(sqlite3_vtab* vt, const char* nuevo) {
    static_cast<TablaDbase*>(vt)->Nombre = nuevo;
    return SQLITE_OK;
}

sqlite3_module moduloDbase = [] {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = Conecto;
    m.xConnect = Conecto;
    m.xBestIndex = MejorIndice;
    m.xDisconnect = Desconecto;
    m.xDestroy = Desconecto;  // only the definition goes; the file is the other system's
    m.xOpen = AbroCursor;
    m.xClose = CierroCursor;
    m.xFilter = Filtro;
    m.xNext = Siguiente;
    m.xEof = EsFin;
    m.xColumn = Columna;
    m.xRowid = IdFila;
    m.xRename = Renombro;
    return m;
}();

}  // namespace

void RegistroModuloDbase(sqlite3* db) {
    int rc = sqlite3_create_module_v2(db, "dbase", &moduloDbase, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw ErrorTpx(std::string("No se pudo registrar el lector de tablas dBASE: ") + sqlite3_errmsg(db));
}

std::string ErrorVinculo(sqlite3* db, std::string_view tabla) {
    const std::string buscado = Minusculas(tabla);
    std::lock_guard<std::mutex> l(mutexTablas);
    for (const TablaDbase* t : tablas)
        if (t->Db == db && Minusculas(t->Nombre) == buscado) return t->Error;
    return {};
}

// The attached table `nombre` of the connection. SQLite connects a virtual table when a
// statement first names it: one that is named nowhere yet is connected here.
TablaDbase* BuscoTabla(sqlite3* db, std::string_view nombre) {
    auto busco = [&]() -> TablaDbase* {
        std::lock_guard<std::mutex> l(mutexTablas);
        for (TablaDbase* t : tablas)
            if (t->Db == db && IgualSinCaso(t->Nombre, nombre)) return t;
        return nullptr;
    };
    if (TablaDbase* t = busco()) return t;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT * FROM " + ComillasSql(nombre) + " LIMIT 0";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);  // not an attached table: nothing found below
    sqlite3_finalize(st);
    return busco();
}

VersionUnicaDbase::VersionUnicaDbase(sqlite3* db, const std::vector<ColumnaAnticipada>& anticipadas) : db_(db) {
    {
        std::lock_guard<std::mutex> l(mutexTablas);
        if (versiones.count(db)) {
            propia_ = false;  // within another version: that one holds the files
            return;
        }
        versiones[db] = ++ultimaVersion;
    }

    // Files that changed since their indexes were built are indexed again now, on every core,
    // instead of one after another as the statements reach them.
    std::vector<PedidoIndice> pedidos;
    for (const auto& [tabla, columna] : anticipadas) {
        TablaDbase* t = BuscoTabla(db, tabla);
        if (!t || !t->Error.empty()) continue;
        std::shared_ptr<LectorDbf> lector;
        try {
            std::vector<int> mapa;
            lector = LectorActual(*t, mapa);  // held for the whole version
        } catch (const std::exception&) {
            continue;  // the statement that reads it tells why
        }
        const int campo = lector->IndiceCampo(columna);
        if (campo >= 0) pedidos.push_back({lector, static_cast<std::size_t>(campo)});
    }
    if (!pedidos.empty()) anticipados_ = std::make_unique<IndicesAnticipados>(pedidos);
}

VersionUnicaDbase::~VersionUnicaDbase() {
    anticipados_.reset();  // waits for the builds
    if (!propia_) return;
    std::lock_guard<std::mutex> l(mutexTablas);
    versiones.erase(db_);
}

std::string VersionUnicaDbase::ArchivoCambiado() const {
    std::lock_guard<std::mutex> l(mutexTablas);
    auto v = versiones.find(db_);
    if (v == versiones.end()) return {};
    for (TablaDbase* t : tablas) {
        if (t->Db != db_) continue;
        std::lock_guard<std::mutex> lt(t->Mutex);
        if (t->Version != v->second) continue;
        // A file read under this version and rewritten in place since; or one that could not
        // be read then and is another file now.
        if (t->Lector && !t->FirmaFallida && t->Lector->CambioDesdeApertura())
            return t->Archivo.string();
        if (t->FirmaFallida && !(FirmaDe(t->Archivo) == *t->FirmaFallida)) return t->Archivo.string();
    }
    return {};
}

std::string ErrorColumna(sqlite3* db, std::string_view sql, std::string_view mensaje) {
    static constexpr std::string_view Prefijo = "no such column: ";
    if (mensaje.substr(0, Prefijo.size()) != Prefijo) return {};
    std::string_view nombre = mensaje.substr(Prefijo.size());
    std::string_view calificador;
    if (auto punto = nombre.rfind('.'); punto != std::string_view::npos) {
        calificador = nombre.substr(0, punto);
        nombre = nombre.substr(punto + 1);
    }
    const std::string sentencia = Minusculas(sql);
    auto nombrada = [&](const std::string& tabla) {
        // The table's name as a whole word of the statement.
        const std::string buscado = Minusculas(tabla);
        for (auto p = sentencia.find(buscado); p != std::string::npos; p = sentencia.find(buscado, p + 1)) {
            auto palabra = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
            const bool antes = p == 0 || !palabra(sentencia[p - 1]);
            const bool despues = p + buscado.size() >= sentencia.size() || !palabra(sentencia[p + buscado.size()]);
            if (antes && despues) return true;
        }
        return false;
    };
    auto alias = [&](const std::string& tabla) {
        // "<table> As <alias>"
        const std::string patron = Minusculas(tabla) + " as " + Minusculas(calificador);
        return !calificador.empty() && sentencia.find(patron) != std::string::npos;
    };
    auto falta = [&](const TablaDbase* t) {
        return "El archivo " + t->Archivo.string() + " no tiene el campo " + std::string(nombre) + ".";
    };
    std::lock_guard<std::mutex> l(mutexTablas);
    std::vector<const TablaDbase*> sinCampo;
    for (const TablaDbase* t : tablas) {
        if (t->Db != db || !nombrada(t->Nombre)) continue;
        // A table that could not be read lacks every column: its own reason is the one to tell.
        if (!t->Error.empty()) return {};
        bool tiene = false;
        for (const CampoDbf& c : t->Columnas) tiene = tiene || IgualSinCaso(c.Nombre, nombre);
        if (tiene) continue;
        if (!calificador.empty() && (IgualSinCaso(t->Nombre, calificador) || alias(t->Nombre))) return falta(t);
        sinCampo.push_back(t);
    }
    if (sinCampo.empty()) return {};
    if (sinCampo.size() == 1) return falta(sinCampo.front());
    // An unqualified column that none of the statement's tables has: each file is named.
    std::sort(sinCampo.begin(), sinCampo.end(),
              [](const TablaDbase* a, const TablaDbase* b) { return a->Archivo < b->Archivo; });
    std::string archivos;
    for (std::size_t i = 0; i < sinCampo.size(); ++i)
        archivos += (i == 0 ? "" : i + 1 == sinCampo.size() ? " ni " : ", ") + sinCampo[i]->Archivo.string();
    return "Ninguno de los archivos " + archivos + " tiene el campo " + std::string(nombre) + ".";
}

std::optional<CampoVinculado> CampoDeTabla(sqlite3* db, std::string_view tabla, std::string_view columna) {
    const TablaDbase* t = BuscoTabla(db, tabla);
    if (!t || !t->Error.empty()) return std::nullopt;
    for (const CampoDbf& c : t->Columnas)
        if (IgualSinCaso(c.Nombre, columna)) return CampoVinculado{c.Tipo, t->Archivo.string()};
    return std::nullopt;
}

ContadoresDbase ContadoresModuloDbase() {
    return {recorridosCompletos.load(), IndicesConstruidos(), registrosLeidos.load()};
}

}  // namespace tpx
