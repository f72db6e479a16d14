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
#include <future>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/Error.h"
#include "common/Nombres.h"
#include "db/LectorDbf.h"

namespace tpx {
namespace {

namespace fs = std::filesystem;

std::atomic<unsigned long long> recorridosCompletos{0};
std::atomic<unsigned long long> indicesConstruidos{0};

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

// ---- equality indexes, shared by every connection of the process -----------------------

// Record numbers of the live records grouped by the value of one column.
struct IndiceDbf {
    FirmaArchivo Firma;
    bool Numerico = false;
    std::vector<double> ClavesNumero;      // sorted, unique
    std::vector<std::string> ClavesTexto;  // sorted, unique (UTF-8; dates as yyyy-mm-dd)
    std::vector<std::uint32_t> Inicio;     // per key, into Registros; one extra at the end
    std::vector<std::uint32_t> Registros;  // record numbers, ascending within a key

    std::pair<const std::uint32_t*, const std::uint32_t*> Rango(std::size_t k) const {
        return {Registros.data() + Inicio[k], Registros.data() + Inicio[k + 1]};
    }
};

// Groups (key, record) pairs into the index. The moratorium system writes its files in key
// order, so the keys usually arrive sorted and go straight into the index; only on the first
// key out of order are the pairs collected and sorted.
template <class Clave>
class Agrupador {
public:
    Agrupador(std::vector<Clave>& claves, IndiceDbf& ind, std::uint32_t total) : claves_(claves), ind_(ind) {
        ind_.Registros.reserve(total);
    }
    void Agrego(Clave k, std::uint32_t n) {
        if (ordenado_) {
            if (claves_.empty() || claves_.back() < k) {
                claves_.push_back(std::move(k));
                ind_.Inicio.push_back(static_cast<std::uint32_t>(ind_.Registros.size()));
                ind_.Registros.push_back(n);
                return;
            }
            if (claves_.back() == k) {
                ind_.Registros.push_back(n);
                return;
            }
            Desordeno();
        }
        pares_.emplace_back(std::move(k), n);
    }
    void Termino() {
        if (!ordenado_) {
            std::sort(pares_.begin(), pares_.end());
            for (std::size_t i = 0; i < pares_.size(); ++i) {
                if (claves_.empty() || !(pares_[i].first == claves_.back())) {
                    claves_.push_back(std::move(pares_[i].first));
                    ind_.Inicio.push_back(static_cast<std::uint32_t>(i));
                }
                ind_.Registros.push_back(pares_[i].second);
            }
            std::vector<std::pair<Clave, std::uint32_t>>().swap(pares_);
        }
        ind_.Inicio.push_back(static_cast<std::uint32_t>(ind_.Registros.size()));
        claves_.shrink_to_fit();
        ind_.Inicio.shrink_to_fit();
        ind_.Registros.shrink_to_fit();
    }

private:
    void Desordeno() {
        ordenado_ = false;
        pares_.reserve(ind_.Registros.capacity());
        for (std::size_t i = 0; i < claves_.size(); ++i) {
            const std::size_t fin = i + 1 < claves_.size() ? ind_.Inicio[i + 1] : ind_.Registros.size();
            for (std::size_t j = ind_.Inicio[i]; j < fin; ++j) pares_.emplace_back(claves_[i], ind_.Registros[j]);
        }
        claves_.clear();
        ind_.Inicio.clear();
        ind_.Registros.clear();
    }

    std::vector<Clave>& claves_;
    IndiceDbf& ind_;
    bool ordenado_ = true;
    std::vector<std::pair<Clave, std::uint32_t>> pares_;
};

std::string ClaveTexto(const Valor& v) {
    if (v.EsFecha()) return std::get<Fecha>(v.Variante_()).Iso();
    return std::get<std::string>(v.Variante_());
}

// The common shapes of a number field ("  -123", " 45.60", blanks) read without the general
// path; false for anything else, which the reader then judges (overflow stars, errors).
// mantissa / 10^decimals is the correctly rounded double, the same the reader gives.
bool NumeroRapido(std::string_view b, bool& nulo, double& v) {
    std::size_t i = 0, n = b.size();
    while (i < n && b[i] == ' ') ++i;
    while (n > i && b[n - 1] == ' ') --n;
    nulo = i == n;
    if (nulo) return true;
    bool negativo = false;
    if (b[i] == '-' || b[i] == '+') negativo = b[i++] == '-';
    std::int64_t m = 0;
    int digitos = 0, fraccion = -1;
    for (; i < n; ++i) {
        const char c = b[i];
        if (c >= '0' && c <= '9') {
            m = m * 10 + (c - '0');
            if (++digitos > 15) return false;  // beyond 2^53 the reader decides
            if (fraccion >= 0) ++fraccion;
        } else if (c == '.' && fraccion < 0) {
            fraccion = 0;
        } else {
            return false;
        }
    }
    if (digitos == 0) return false;
    static constexpr double Potencias[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                           1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    v = static_cast<double>(m);  // exact: up to 15 digits
    if (fraccion > 0) v /= Potencias[fraccion];
    if (negativo) v = -v;
    return true;
}

std::shared_ptr<const IndiceDbf> ConstruyoIndice(const LectorDbf& lector, std::size_t campo) {
    auto ind = std::make_shared<IndiceDbf>();
    ind->Firma = lector.Firma();
    const CampoDbf& c = lector.Campos()[campo];
    ind->Numerico = c.EsNumero() || c.Tipo == 'L';
    BloqueDbf bloque;
    const std::uint32_t total = lector.Registros();
    if (ind->Numerico) {
        Agrupador<double> grupos(ind->ClavesNumero, *ind, total);
        for (std::uint32_t n = 0; n < total; ++n) {
            const char* r = lector.Registro(n, bloque, true);
            if (!r) continue;
            bool nulo = false;
            double d = 0;
            if (c.EsNumero() && NumeroRapido(std::string_view(r + c.Desplazamiento, c.Longitud), nulo, d)) {
                if (!nulo) grupos.Agrego(d, n);
                continue;
            }
            Valor v = lector.Campo(r, campo, n);
            if (v.EsEntero()) grupos.Agrego(static_cast<double>(std::get<std::int64_t>(v.Variante_())), n);
            else if (v.EsDoble()) grupos.Agrego(std::get<double>(v.Variante_()), n);
        }
        grupos.Termino();
    } else {
        Agrupador<std::string> grupos(ind->ClavesTexto, *ind, total);
        for (std::uint32_t n = 0; n < total; ++n) {
            const char* r = lector.Registro(n, bloque, true);
            if (!r) continue;
            Valor v = lector.Campo(r, campo, n);
            if (v.EsTexto() || v.EsFecha()) grupos.Agrego(ClaveTexto(v), n);
        }
        grupos.Termino();
    }
    ++indicesConstruidos;
    return ind;
}

using IndiceListo = std::shared_future<std::shared_ptr<const IndiceDbf>>;

// An index of one version of a file, built or being built (a statement that needs it waits).
struct EntradaIndice {
    FirmaArchivo Firma;
    IndiceListo Listo;
};

std::mutex mutexIndices;
std::map<std::string, EntradaIndice> indices;  // path + "\n" + field name

std::string ClaveIndice(const LectorDbf& lector, std::size_t campo) {
    return lector.Archivo().string() + "\n" + lector.Campos()[campo].Nombre;
}

// Builds the index into `promesa`; a failed build is not kept, so the next statement tries again.
std::shared_ptr<const IndiceDbf> ConstruyoEn(std::promise<std::shared_ptr<const IndiceDbf>>& promesa,
                                            const LectorDbf& lector, std::size_t campo) {
    try {
        auto ind = ConstruyoIndice(lector, campo);
        promesa.set_value(ind);
        return ind;
    } catch (...) {
        promesa.set_exception(std::current_exception());
        std::lock_guard<std::mutex> l(mutexIndices);
        auto it = indices.find(ClaveIndice(lector, campo));
        if (it != indices.end() && it->second.Firma == lector.Firma()) indices.erase(it);
        throw;
    }
}

// The index of `campo` for the reader's version of the file, kept or being built; when there is
// none, `promesa` stands for it from now on and the caller builds it.
std::optional<IndiceListo> ReservoIndice(const LectorDbf& lector, std::size_t campo,
                                         std::promise<std::shared_ptr<const IndiceDbf>>& promesa) {
    std::lock_guard<std::mutex> l(mutexIndices);
    auto it = indices.find(ClaveIndice(lector, campo));
    if (it != indices.end() && it->second.Firma == lector.Firma()) return it->second.Listo;
    indices[ClaveIndice(lector, campo)] = {lector.Firma(), promesa.get_future().share()};
    return std::nullopt;
}

// The index of `campo` for the reader's version of the file: the one kept, the one being built
// (waited for), or built now, outside the lock so a slow file does not hold up other tables.
std::shared_ptr<const IndiceDbf> IndiceDe(const LectorDbf& lector, std::size_t campo) {
    std::promise<std::shared_ptr<const IndiceDbf>> promesa;
    if (auto enCurso = ReservoIndice(lector, campo, promesa)) return enCurso->get();
    return ConstruyoEn(promesa, lector, campo);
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
    bool PorIndice = false;
    bool Fin = true;
    std::uint32_t Numero = 0;  // current record
    const char* Actual = nullptr;
    BloqueDbf Bloque;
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
            if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
            // The index compares text byte by byte: another collation (NOCASE) is left to SQLite.
            const CampoDbf& campo = t->Columnas[c.iColumn];
            const char* colacion = sqlite3_vtab_collation(info, i);
            if (!campo.EsNumero() && campo.Tipo != 'L' && colacion && sqlite3_stricmp(colacion, "BINARY") != 0)
                continue;
            double f = static_cast<std::size_t>(c.iColumn) < t->FilasPorClave.size() ? t->FilasPorClave[c.iColumn] : 10.0;
            if (elegido < 0 || f < filas) {
                elegido = i;
                filas = f;
            }
        }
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
    delete static_cast<CursorDbase*>(cur);
    return SQLITE_OK;
}

// Moves to the first live record from the cursor's position on.
void Acomodo(CursorDbase& c) {
    if (c.PorIndice) {
        while (c.Pos != c.FinLista) {
            c.Numero = *c.Pos;
            if (c.Numero < c.Lector->Registros() && (c.Actual = c.Lector->Registro(c.Numero, c.Bloque, false)))
                return;
            ++c.Pos;
        }
        c.Fin = true;
    } else {
        while (c.Numero < c.Lector->Registros()) {
            if ((c.Actual = c.Lector->Registro(c.Numero, c.Bloque, true))) return;
            ++c.Numero;
        }
        c.Fin = true;
    }
}

std::size_t BuscoClave(const IndiceDbf& ind, sqlite3_value* v, bool& hallada, bool& sirve) {
    hallada = false;
    sirve = true;
    const int tipo = sqlite3_value_type(v);
    if (tipo == SQLITE_NULL) return 0;  // "= NULL" is never true
    if (ind.Numerico) {
        if (tipo != SQLITE_INTEGER && tipo != SQLITE_FLOAT) {
            sirve = false;  // a text compared with a number: left to a full scan
            return 0;
        }
        const double d = tipo == SQLITE_INTEGER ? static_cast<double>(sqlite3_value_int64(v)) : sqlite3_value_double(v);
        auto it = std::lower_bound(ind.ClavesNumero.begin(), ind.ClavesNumero.end(), d);
        hallada = it != ind.ClavesNumero.end() && *it == d;
        return static_cast<std::size_t>(it - ind.ClavesNumero.begin());
    }
    if (tipo != SQLITE_TEXT) {
        sirve = false;
        return 0;
    }
    std::string_view s(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                       static_cast<std::size_t>(sqlite3_value_bytes(v)));
    auto it = std::lower_bound(ind.ClavesTexto.begin(), ind.ClavesTexto.end(), s,
                               [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    hallada = it != ind.ClavesTexto.end() && *it == s;
    return static_cast<std::size_t>(it - ind.ClavesTexto.begin());
}

int Filtro(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto& c = *static_cast<CursorDbase*>(cur);
    auto* t = static_cast<TablaDbase*>(cur->pVtab);
    try {
        c.Lector = LectorActual(*t, c.CampoDeColumna);
        // The block kept from an earlier filtering may be of another version or layout of the file.
        c.Bloque.Cantidad = 0;
        c.Indice.reset();
        c.Fin = false;
        c.PorIndice = false;
        c.Numero = 0;
        if (idxNum > 0 && argc > 0 && static_cast<std::size_t>(idxNum - 1) < c.CampoDeColumna.size()) {
            auto ind = IndiceDe(*c.Lector, static_cast<std::size_t>(c.CampoDeColumna[idxNum - 1]));
            bool hallada = false, sirve = true;
            std::size_t k = BuscoClave(*ind, argv[0], hallada, sirve);
            if (sirve) {
                c.PorIndice = true;
                c.Indice = ind;
                if (hallada) {
                    std::tie(c.Pos, c.FinLista) = ind->Rango(k);
                } else {
                    c.Pos = c.FinLista = nullptr;
                }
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
    struct Trabajo {
        std::shared_ptr<LectorDbf> Lector;
        std::size_t Campo;
        std::shared_ptr<std::promise<std::shared_ptr<const IndiceDbf>>> Promesa;
    };
    std::vector<Trabajo> trabajos;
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
        if (campo < 0) continue;
        auto promesa = std::make_shared<std::promise<std::shared_ptr<const IndiceDbf>>>();
        if (ReservoIndice(*lector, static_cast<std::size_t>(campo), *promesa)) continue;  // kept or under way
        trabajos.push_back({lector, static_cast<std::size_t>(campo), promesa});
    }
    if (trabajos.empty()) return;
    // The largest files first, so the last one to finish is a small one.
    std::sort(trabajos.begin(), trabajos.end(),
              [](const Trabajo& a, const Trabajo& b) { return a.Lector->Registros() > b.Lector->Registros(); });
    auto cola = std::make_shared<std::pair<std::vector<Trabajo>, std::atomic<std::size_t>>>();
    cola->first = std::move(trabajos);
    cola->second = 0;
    const std::size_t nucleos = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
    for (std::size_t i = 0; i < std::min(nucleos, cola->first.size()); ++i)
        obreros_.emplace_back([cola] {
            for (std::size_t k; (k = cola->second++) < cola->first.size();) {
                Trabajo& t = cola->first[k];
                try {
                    ConstruyoEn(*t.Promesa, *t.Lector, t.Campo);
                } catch (const std::exception&) {
                    // Kept in the promise: the statement waiting for it reports it.
                }
            }
        });
}

VersionUnicaDbase::~VersionUnicaDbase() {
    for (auto& o : obreros_) o.join();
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
    return {recorridosCompletos.load(), indicesConstruidos.load()};
}

}  // namespace tpx
