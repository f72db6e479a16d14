#include "db/BaseDatos.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <system_error>

#include "common/CarpetaCompartida.h"
#include "common/Nombres.h"
#include "db/ModuloDbase.h"

namespace tpx {
namespace {

// Each step brings the schema from its index to the next version.
const char* const PasosEsquema[] = {
    // 0 -> 1: the register of issued coupons.
    "CREATE TABLE Historial ("
    " nId INTEGER PRIMARY KEY,"
    " fMomento TEXT NOT NULL,"  // UTC, "2026-12-16T10:32:05Z"
    " cUsuario TEXT NOT NULL,"
    " cMaquina TEXT NOT NULL,"
    " nLey INTEGER NOT NULL,"
    " nPresen INTEGER NOT NULL,"
    " nCuota INTEGER NOT NULL,"
    " cCopia TEXT NOT NULL,"
    " cVia TEXT NOT NULL,"
    " cImpresora TEXT,"
    " nTrabajo INTEGER,"
    " cArchivo TEXT,"
    " nTotal INTEGER NOT NULL,"  // ten-thousandths
    " fVencim DATE,"
    " lInteres INTEGER NOT NULL,"
    " cLineaPago TEXT NOT NULL);"
    // The window's warning looks up the installment's latest row.
    "CREATE INDEX HistorialCuota ON Historial (nLey, nPresen, nCuota, fMomento);"
    "CREATE INDEX HistorialMomento ON Historial (fMomento);",
    // 1 -> 2: one folder per law. Rows that concurrent first loads added twice are merged into
    // the first one, the row every lookup has read (a link updates every row of its law alike).
    "DELETE FROM Camino WHERE Ley IS NOT NULL AND rowid NOT IN"
    " (SELECT min(rowid) FROM Camino WHERE Ley IS NOT NULL GROUP BY Ley);"
    "CREATE UNIQUE INDEX CaminoLey ON Camino (Ley);",
    // 2 -> 3: a booklet's or batch's rows are written as intended (0) before its file takes its
    // name and confirmed (1) after; readers see confirmed rows only.
    "ALTER TABLE Historial ADD COLUMN lConfirmada INTEGER NOT NULL DEFAULT 1;"
    "CREATE INDEX HistorialPrevistas ON Historial (lConfirmada) WHERE lConfirmada = 0;",
    // 3 -> 4: the office register. Each row gets an identifier unique across PCs, 128 random bits
    // (rows written before are given one here; the server keeps each once, so no local index is
    // paid for on every print) and a mark once the server has it; what waits is found by a partial
    // index; the server's connection string, when one is configured.
    "ALTER TABLE Historial ADD COLUMN cIdentificador TEXT;"
    "UPDATE Historial SET cIdentificador = lower(hex(randomblob(16)));"
    "ALTER TABLE Historial ADD COLUMN lEnviada INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX HistorialPorEnviar ON Historial (nId) WHERE lEnviada = 0;"
    "CREATE TABLE RegistroServidor ("
    " nId INTEGER PRIMARY KEY CHECK (nId = 1),"
    " cConexion TEXT NOT NULL,"
    " fUltimoEnvio TEXT)",
    // 4 -> 5: a coupon brought to the counter is looked up by its payment line.
    "CREATE INDEX HistorialLineaPago ON Historial (cLineaPago);",
};
static_assert(std::size(PasosEsquema) == VersionEsquema);

int VersionDe(BaseDatos& base) {
    Resultado r = base.AbrirResultado("PRAGMA user_version");
    return r.Fin() ? 0 : static_cast<int>(r.Campo("user_version").AEntero("user_version"));
}

// The statements are written in the forms the program has always used; the one form the
// engine does not take as it stands is "DELETE * FROM".
std::string AdaptoSentencia(std::string_view sql) {
    // The engine would read the statement only up to a NUL byte and run that first part.
    if (sql.find('\0') != std::string_view::npos)
        throw ErrorTpx("La sentencia tiene un carácter nulo y no se ejecuta: " + TextoVisible(sql, 160));
    static const std::regex borrado(R"(^\s*DELETE\s+\*\s+FROM\b)", std::regex::icase);
    return std::regex_replace(std::string(sql), borrado, "DELETE FROM", std::regex_constants::format_first_only);
}

std::string Comillas(std::string_view s, char q) {
    std::string r(1, q);
    for (char c : s) {
        if (c == q) r += q;
        r += c;
    }
    r += q;
    return r;
}

struct Sentencia {
    sqlite3_stmt* st = nullptr;
    ~Sentencia() { sqlite3_finalize(st); }
};

void Enlazo(sqlite3_stmt* st, int i, const Valor& v) {
    const auto& var = v.Variante_();
    if (v.EsNulo()) sqlite3_bind_null(st, i);
    else if (auto* e = std::get_if<std::int64_t>(&var)) sqlite3_bind_int64(st, i, *e);
    else if (auto* d = std::get_if<double>(&var)) sqlite3_bind_double(st, i, *d);
    else if (auto* t = std::get_if<std::string>(&var)) sqlite3_bind_text(st, i, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else if (auto* f = std::get_if<Fecha>(&var)) {
        std::string iso = f->Iso();
        sqlite3_bind_text(st, i, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
    } else if (auto* b = std::get_if<Bytes>(&var)) {
        sqlite3_bind_blob(st, i, b->empty() ? "" : static_cast<const void*>(b->data()), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    }
}

Valor LeoColumna(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return Valor(static_cast<std::int64_t>(sqlite3_column_int64(st, i)));
        case SQLITE_FLOAT: return Valor(sqlite3_column_double(st, i));
        case SQLITE_TEXT: {
            std::string t(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
            const char* tipo = sqlite3_column_decltype(st, i);
            if (tipo && IgualSinCaso(tipo, "DATE"))
                if (auto f = Fecha::DesdeIso(t)) return Valor(*f);
            return Valor(std::move(t));
        }
        case SQLITE_BLOB: {
            auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
            return Valor(Bytes(p, p + sqlite3_column_bytes(st, i)));
        }
        default: return Valor();
    }
}

// Tells a sqlcipher-style encrypted file (random-looking pages) from any other non-database file.
// The header is read through the connection's own file handle: a second descriptor of the file,
// once closed, would drop every lock the process's other connections hold on it.
bool PareceCifrado(sqlite3* db) {
    sqlite3_file* archivo = nullptr;
    sqlite3_int64 largo = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &archivo) != SQLITE_OK || !archivo ||
        !archivo->pMethods || archivo->pMethods->xFileSize(archivo, &largo) != SQLITE_OK)
        return false;
    if (largo < 1024 || largo % 512 != 0) return false;
    unsigned char cabecera[1024];
    if (archivo->pMethods->xRead(archivo, cabecera, sizeof cabecera, 0) != SQLITE_OK) return false;
    std::set<unsigned char> distintos(std::begin(cabecera), std::end(cabecera));
    return distintos.size() > 160;
}

std::string NombreArchivo(const std::filesystem::path& archivo) { return TextoVisible(archivo.string(), 300); }

// How the operator gets a local database: the command that creates an empty one beside the program.
std::string ComoCrear(const std::filesystem::path& archivo, bool apartarAntes) {
    return std::string("Para crear una base local vacía") + (apartarAntes ? ", aparte ese archivo y" : ",") +
           " ejecute: tpx base crear --carpeta \"" + TextoVisible(archivo.parent_path().string(), 300) + "\"";
}

std::string NoEsBaseLocal(const std::filesystem::path& archivo, const std::string& motivo) {
    return "El archivo " + NombreArchivo(archivo) + " no es una base local de este programa: " + motivo + ". " +
           ComoCrear(archivo, true);
}

std::string EnUso(const std::filesystem::path& archivo) {
    return "La base local " + NombreArchivo(archivo) + " está en uso por otro programa (se esperó " +
           std::to_string(BaseDatos::EsperaBloqueoMs / 1000) +
           " segundos a que la libere). Cierre ese programa o espere a que termine, y vuelva a intentar.";
}

bool EsBloqueo(int codigo) {
    const int primario = codigo & 0xFF;
    return primario == SQLITE_BUSY || primario == SQLITE_LOCKED;
}

// A failure of the local database's file itself (not of a statement or an attached table).
bool EsFallaDelArchivo(int codigo) {
    switch (codigo & 0xFF) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM: return true;
        default: return false;
    }
}

// The engine's message told in Spanish; an unknown one is quoted, bounded to one short line.
std::string DescripcionMotor(int codigo, const std::string& mensaje) {
    switch (codigo & 0xFF) {
        case SQLITE_FULL: return "el disco está lleno";
        case SQLITE_IOERR: return "falló la lectura o escritura del archivo";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return "el archivo está dañado";
        case SQLITE_READONLY: return "el archivo es de solo lectura";
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH: return "no se puede abrir el archivo";
        case SQLITE_NOMEM: return "falta memoria";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "la base está en uso por otro programa";
        default: break;
    }
    // The engine's own words for a statement it refuses; the reader's messages come in Spanish.
    static const std::pair<const char*, const char*> conocidos[] = {
        {"no such table: ", "no existe la tabla "},
        {"no such column: ", "no existe la columna "},
        {"unrecognized token: ", "la sentencia tiene un símbolo no reconocido: "},
        {"near ", "error de sintaxis cerca de "},
    };
    for (const auto& [ingles, castellano] : conocidos) {
        if (mensaje.rfind(ingles, 0) != 0) continue;
        std::string resto = mensaje.substr(std::strlen(ingles));
        const auto sintaxis = resto.rfind(": syntax error");
        if (sintaxis != std::string::npos) resto.erase(sintaxis);
        return castellano + TextoVisible(resto, 160);
    }
    return TextoVisible(mensaje, 300);
}

// The first row's first column of a statement with one text parameter; empty when there is no
// row. `rc` takes the engine's result (a locked file, for one).
std::optional<std::string> Consulto(sqlite3* db, const char* sql, const std::string& parametro, int& rc,
                                    std::vector<std::string>* todas = nullptr) {
    Sentencia s;
    rc = sqlite3_prepare_v2(db, sql, -1, &s.st, nullptr);
    if (rc != SQLITE_OK) return std::nullopt;
    sqlite3_bind_text(s.st, 1, parametro.data(), static_cast<int>(parametro.size()), SQLITE_TRANSIENT);
    std::optional<std::string> primera;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0));
        std::string valor = t ? std::string(t, sqlite3_column_bytes(s.st, 0)) : std::string();
        if (!primera) primera = valor;
        if (todas) todas->push_back(std::move(valor));
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    return primera;
}

// The local tables the program reads and writes, with the columns it names.
struct TablaLocal {
    const char* nombre;
    std::vector<const char*> columnas;
};
const TablaLocal TablasLocales[] = {
    {"Camino", {"Ley", "cCamino"}},
    {"Manchas", {"NPRESEN", "barra", "mancha"}},
};

// Why the open file is not a local database of this program (a table or a column missing), or
// empty when it is one. Reads only; `rc` is the engine's result when it could not read.
std::string FaltaEnEsquema(sqlite3* db, int& rc) {
    for (const TablaLocal& tabla : TablasLocales) {
        auto definicion = Consulto(
            db, "SELECT type || ' ' || coalesce(sql, '') FROM sqlite_master WHERE name = ?1 COLLATE NOCASE "
                "AND type IN ('table', 'view') ORDER BY type",
            tabla.nombre, rc);
        if (rc != SQLITE_OK) return {};
        if (!definicion) return std::string("no tiene la tabla ") + tabla.nombre;
        static const std::regex virtual_(R"(^table\s+CREATE\s+VIRTUAL\b)", std::regex::icase);
        if (definicion->rfind("table ", 0) != 0 || std::regex_search(*definicion, virtual_))
            return std::string(tabla.nombre) + " no es una tabla";
        std::vector<std::string> columnas;
        Consulto(db, "SELECT name FROM pragma_table_info(?1)", tabla.nombre, rc, &columnas);
        if (rc != SQLITE_OK) return {};
        for (const char* columna : tabla.columnas) {
            bool esta = false;
            for (const auto& c : columnas) esta = esta || IgualSinCaso(c, columna);
            if (!esta) return std::string("a la tabla ") + tabla.nombre + " le falta la columna " + columna;
        }
    }
    return {};
}

}  // namespace

// ---- Resultado ----

int Resultado::Indice(std::string_view nombre) const {
    for (size_t i = 0; i < columnas_.size(); ++i)
        if (IgualSinCaso(columnas_[i], nombre)) return static_cast<int>(i);
    return -1;
}

bool Resultado::TieneCampo(std::string_view nombre) const { return Indice(nombre) >= 0; }

const Valor& Resultado::Campo(std::string_view nombre) const {
    int i = Indice(nombre);
    if (i < 0) throw ErrorTpx("El resultado no tiene el campo " + std::string(nombre) + ".");
    if (Fin()) throw ErrorTpx("No hay registro actual para leer el campo " + std::string(nombre) + ".");
    return filas_[fila_][i];
}

void Resultado::Agregar() {
    if (tipo_ != TipoResultado::Dynaset) throw ErrorTpx("El resultado es de solo lectura.");
    agregando_ = true;
    nuevos_.clear();
}

void Resultado::FijarEnMemoria(std::string_view nombre, Valor valor) {
    if (Fin()) throw ErrorTpx("No hay registro actual donde fijar " + std::string(nombre) + ".");
    int i = Indice(nombre);
    if (i < 0) throw ErrorTpx("El resultado no tiene el campo " + std::string(nombre) + ".");
    filas_[fila_][static_cast<std::size_t>(i)] = std::move(valor);
}

void Resultado::Fijar(std::string_view nombre, Valor valor) {
    if (!agregando_) throw ErrorTpx("No hay un registro nuevo donde fijar " + std::string(nombre) + ".");
    int i = Indice(nombre);
    if (i < 0) throw ErrorTpx("La tabla " + tabla_ + " no tiene el campo " + std::string(nombre) + ".");
    for (auto& [n, v] : nuevos_)
        if (n == columnas_[i]) { v = std::move(valor); return; }
    nuevos_.emplace_back(columnas_[i], std::move(valor));
}

void Resultado::Guardar() {
    if (!agregando_) throw ErrorTpx("No hay un registro nuevo para guardar.");
    std::string nombres, marcas;
    std::vector<Valor> valores;
    for (auto& [n, v] : nuevos_) {
        if (!nombres.empty()) { nombres += ", "; marcas += ", "; }
        nombres += Comillas(n, '"');
        marcas += "?";
        valores.push_back(v);
    }
    std::string sql = nombres.empty() ? "INSERT INTO " + Comillas(tabla_, '"') + " DEFAULT VALUES"
                                      : "INSERT INTO " + Comillas(tabla_, '"') + " (" + nombres + ") VALUES (" + marcas + ")";
    base_->Ejecutar(sql, valores);
    std::vector<Valor> fila(columnas_.size());
    for (auto& [n, v] : nuevos_) fila[Indice(n)] = v;
    filas_.push_back(std::move(fila));
    fila_ = filas_.size() - 1;
    agregando_ = false;
    nuevos_.clear();
}

// ---- BaseDatos ----

std::unique_ptr<BaseDatos> BaseDatos::Abrir(const std::filesystem::path& archivo) {
    std::error_code ec;
    if (!std::filesystem::exists(archivo, ec))
        throw ErrorApertura(ErroresApertura::NoEncontrado,
                            "No se encuentra la base local " + NombreArchivo(archivo) + ". " + ComoCrear(archivo, false));
    // Looked at with stat and access only: opening and closing a descriptor of the file would
    // drop the locks of every connection this process already has on it.
    if (!std::filesystem::is_regular_file(archivo, ec) ||
        ::faccessat(AT_FDCWD, archivo.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        const std::string grupo = FueraDelGrupo(archivo, "la base local " + NombreArchivo(archivo));
        throw ErrorApertura(ErroresApertura::SinPermiso,
                            "No se puede leer ni escribir el archivo " + NombreArchivo(archivo) +
                                (grupo.empty() ? ": revise que sea un archivo y sus permisos." : ". " + grupo));
    }
    // The engine's side files (-wal, -shm) are made beside the file by whoever opens it first.
    if (const auto carpeta = archivo.parent_path().empty() ? std::filesystem::path(".") : archivo.parent_path();
        ::faccessat(AT_FDCWD, carpeta.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const std::string grupo = FueraDelGrupo(carpeta, "la carpeta " + TextoVisible(carpeta.string(), 300));
        if (!grupo.empty())
            throw ErrorApertura(ErroresApertura::SinPermiso, "No se puede escribir en la carpeta de la base local " +
                                                                 NombreArchivo(archivo) + ". " + grupo);
    }
    // The engine takes an empty file for an empty database; it is not one of this program's.
    if (std::filesystem::file_size(archivo, ec) == 0 && !ec)
        throw ErrorApertura(ErroresApertura::NoEsBase, NoEsBaseLocal(archivo, "está vacío (0 bytes)"));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::unique_ptr<BaseDatos> base(new BaseDatos(db, archivo));
    std::string falta;
    if (rc == SQLITE_OK) {
        // Another program writing waits us this long before the engine gives up.
        sqlite3_busy_timeout(db, EsperaBloqueoMs);
        sqlite3_extended_result_codes(db, 1);
        RegistroModuloDbase(db);
        // The file is only known to be a database once its header has been read; it is one of
        // this program's when it has the local tables. Nothing is written either way.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) falta = FaltaEnEsquema(db, rc);
    }
    if (rc != SQLITE_OK) {
        const int codigo = db ? sqlite3_extended_errcode(db) : rc;
        const std::string texto = db ? sqlite3_errmsg(db) : "sin memoria";
        const int primario = codigo & 0xFF;
        if (primario == SQLITE_NOTADB) {
            if (PareceCifrado(db))
                throw ErrorApertura(ErroresApertura::Clave, "El archivo " + NombreArchivo(archivo) +
                                                                " parece una base cifrada con clave de acceso; "
                                                                "este programa abre su base local sin clave.");
            throw ErrorApertura(ErroresApertura::NoEsBase, NoEsBaseLocal(archivo, "no es un archivo de base de datos"));
        }
        if (EsBloqueo(codigo)) throw ErrorApertura(ErroresApertura::Otro, EnUso(archivo));
        if (primario == SQLITE_CANTOPEN || primario == SQLITE_PERM || primario == SQLITE_READONLY) {
            // The file may be written, its folder not: the engine cannot make its side files there.
            const auto carpeta = archivo.parent_path().empty() ? std::filesystem::path(".") : archivo.parent_path();
            if (::faccessat(AT_FDCWD, archivo.c_str(), R_OK | W_OK, AT_EACCESS) == 0 &&
                ::faccessat(AT_FDCWD, carpeta.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                throw ErrorApertura(ErroresApertura::SinPermiso,
                                    "No se puede abrir " + NombreArchivo(archivo) + ": el archivo se puede escribir, pero su carpeta " +
                                        TextoVisible(carpeta.string(), 300) +
                                        " es de solo lectura para este usuario, y la base necesita crear allí sus archivos " +
                                        archivo.filename().string() + "-wal y " + archivo.filename().string() +
                                        "-shm. Pida al administrador permiso de escritura en esa carpeta.");
            throw ErrorApertura(ErroresApertura::SinPermiso,
                                "No se puede abrir " + NombreArchivo(archivo) + ": " + DescripcionMotor(codigo, texto) + ".");
        }
        throw ErrorApertura(ErroresApertura::Otro,
                            "No se puede abrir " + NombreArchivo(archivo) + ": " + DescripcionMotor(codigo, texto) + ".");
    }
    if (!falta.empty()) throw ErrorApertura(ErroresApertura::NoEsBase, NoEsBaseLocal(archivo, falta));
    ActualizoEsquema(*base);
    return base;
}

void BaseDatos::Crear(const std::filesystem::path& archivo) {
    std::error_code ec;
    if (std::filesystem::exists(archivo, ec))
        throw ErrorTpx("El archivo " + NombreArchivo(archivo) + " ya existe; no se lo reemplaza.");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string error;
    // In a folder its group shares, every member writes the database (the engine gives its side
    // files the database's own mode).
    struct stat st {};
    if (rc == SQLITE_OK && CarpetaDeGrupo(archivo.parent_path()) && ::stat(archivo.c_str(), &st) == 0)
        ::chmod(archivo.c_str(), (st.st_mode | S_IRGRP | S_IWGRP) & 07777);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db,
                          "PRAGMA journal_mode=WAL;"
                          "CREATE TABLE Camino (Ley INTEGER, cCamino TEXT);"
                          "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT, mancha BLOB);",
                          nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) error = DescripcionMotor(db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : "");
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        std::filesystem::remove(archivo, ec);
        throw ErrorTpx("No se pudo crear la base de datos " + NombreArchivo(archivo) + ": " + error + ".");
    }
}

BaseDatos::~BaseDatos() { sqlite3_close_v2(db_); }

void BaseDatos::Falla(std::string_view sql) {
    const int codigo = sqlite3_extended_errcode(db_);
    const std::string texto = sqlite3_errmsg(db_);
    // A lock is told at once: looking up the attachments would wait on it again.
    if (EsBloqueo(codigo)) throw ErrorTpx(EnUso(archivo_));
    // An attached table whose file is missing or damaged explains any failure that names it.
    std::string causa;
    try {
        const std::string minus = Minusculas(sql);
        for (const auto& nombre : NombresTablas()) {
            if (minus.find(Minusculas(nombre)) == std::string::npos) continue;
            causa = ErrorVinculo(db_, nombre);
            if (!causa.empty()) break;
        }
    } catch (const ErrorTpx&) {
        // The table list itself could not be read: the statement's own failure is told.
    }
    if (!causa.empty()) throw ErrorTpx(TextoVisible(causa, 400));
    // A column the statement needs and the attached file lacks is named by its file.
    if (std::string columna = ErrorColumna(db_, sql, texto); !columna.empty())
        throw ErrorTpx(TextoVisible(columna, 400));
    if (EsFallaDelArchivo(codigo))
        throw ErrorTpx("Error de la base local " + NombreArchivo(archivo_) + ": " + DescripcionMotor(codigo, texto) + ".");
    throw ErrorTpx("Error de la base de datos: " + DescripcionMotor(codigo, texto));
}

void BaseDatos::Ejecutar(std::string_view sql, const std::vector<Valor>& parametros) {
    std::string texto = AdaptoSentencia(sql);
    Sentencia s;
    int rc = sqlite3_prepare_v2(db_, texto.c_str(), -1, &s.st, nullptr);
    if (rc != SQLITE_OK) Falla(sql);
    for (size_t i = 0; i < parametros.size(); ++i) Enlazo(s.st, static_cast<int>(i + 1), parametros[i]);
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Falla(sql);
}

Resultado BaseDatos::AbrirResultado(std::string_view sql, const std::vector<Valor>& parametros) {
    return AbroResultado(sql, TipoResultado::Snapshot, parametros);
}

Resultado BaseDatos::AbrirResultado(std::string_view sql, TipoResultado tipo) { return AbroResultado(sql, tipo, {}); }

Resultado BaseDatos::AbroResultado(std::string_view sql, TipoResultado tipo, const std::vector<Valor>& parametros) {
    std::string texto = AdaptoSentencia(sql);
    Sentencia s;
    int rc = sqlite3_prepare_v2(db_, texto.c_str(), -1, &s.st, nullptr);
    if (rc != SQLITE_OK) Falla(sql);
    for (std::size_t i = 0; i < parametros.size(); ++i) Enlazo(s.st, static_cast<int>(i + 1), parametros[i]);
    Resultado r;
    r.base_ = this;
    r.tipo_ = tipo;
    int n = sqlite3_column_count(s.st);
    for (int i = 0; i < n; ++i) r.columnas_.emplace_back(sqlite3_column_name(s.st, i));
    if (tipo == TipoResultado::Dynaset) {
        static const std::regex desde(R"(\bFROM\s+\[?\"?([A-Za-z_][A-Za-z0-9_]*))", std::regex::icase);
        std::smatch m;
        std::string t(texto);
        if (!std::regex_search(t, m, desde)) throw ErrorTpx("No se puede actualizar el resultado de: " + t);
        r.tabla_ = m[1];
    }
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        std::vector<Valor> fila;
        fila.reserve(n);
        for (int i = 0; i < n; ++i) fila.push_back(LeoColumna(s.st, i));
        r.filas_.push_back(std::move(fila));
    }
    if (rc != SQLITE_DONE) Falla(sql);
    return r;
}

std::vector<std::string> BaseDatos::NombresTablas() {
    std::vector<std::string> nombres;
    Sentencia s;
    int rc = sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1, &s.st, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        nombres.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0)));
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) {
        const int codigo = sqlite3_extended_errcode(db_);
        if (EsBloqueo(codigo)) throw ErrorTpx(EnUso(archivo_));
        throw ErrorTpx("Error de la base de datos: " + DescripcionMotor(codigo, sqlite3_errmsg(db_)));
    }
    return nombres;
}

void BaseDatos::CrearVinculo(std::string_view nombre, std::string_view conexion, std::string_view tablaOrigen) {
    // Every text enters as a quoted literal: no character of a folder can change the statement.
    Ejecutar("CREATE VIRTUAL TABLE " + Comillas(nombre, '"') + " USING dbase(" + Comillas(conexion, '\'') + ", " +
             Comillas(tablaOrigen, '\'') + ")");
}

void BaseDatos::BorrarTabla(std::string_view nombre) { Ejecutar("DROP TABLE " + Comillas(nombre, '"')); }

void BaseDatos::Comenzar() { Ejecutar("BEGIN IMMEDIATE"); }
void BaseDatos::Confirmar() { Ejecutar("COMMIT"); }
void BaseDatos::Deshacer() { Ejecutar("ROLLBACK"); }

void ActualizoEsquema(BaseDatos& base) {
    const std::string archivo = TextoVisible(base.Archivo().string(), 300);
    try {
        if (VersionDe(base) >= VersionEsquema) return;  // nothing to write: a read-only file opens as well
        if (sqlite3_db_readonly(base.Manejador(), "main") == 1)
            throw ErrorApertura(ErroresApertura::SinPermiso,
                                "La base local " + archivo +
                                    " es de una versión anterior del programa y hay que agregarle el historial de "
                                    "cupones, pero no se puede escribir en ella: revise sus permisos y los de su carpeta.");
        Transaccion t(base);
        // Another program may have brought it up to date while this one waited for the lock.
        for (int version = VersionDe(base); version < VersionEsquema; ++version) {
            for (std::string_view resto = PasosEsquema[version]; !resto.empty();) {
                const auto fin = resto.find(';');
                base.Ejecutar(resto.substr(0, fin));
                resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
            }
        }
        base.Ejecutar("PRAGMA user_version = " + std::to_string(VersionEsquema));
        t.Confirmar();
    } catch (const ErrorApertura&) {
        throw;
    } catch (const ErrorTpx& e) {
        const std::string motivo = e.what();
        const bool soloLectura = motivo.find("solo lectura") != std::string::npos ||
                                 motivo.find("no se puede abrir") != std::string::npos;
        throw ErrorApertura(soloLectura ? ErroresApertura::SinPermiso : ErroresApertura::Otro,
                            "No se pudo poner al día la base local " + archivo +
                                " (agregarle el historial de cupones); quedó como estaba. " + motivo);
    }
}

}  // namespace tpx
