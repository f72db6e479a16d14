#include "db/BaseDatos.h"

#include <sqlite3.h>

#include <fstream>
#include <regex>
#include <set>
#include <system_error>

#include "common/Nombres.h"
#include "db/ModuloDbase.h"

namespace tpx {
namespace {

// The statements are written in the forms the program has always used; the one form the
// engine does not take as it stands is "DELETE * FROM".
std::string AdaptoSentencia(std::string_view sql) {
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
bool PareceCifrado(const std::filesystem::path& archivo) {
    std::error_code ec;
    auto largo = std::filesystem::file_size(archivo, ec);
    if (ec || largo < 1024 || largo % 512 != 0) return false;
    std::ifstream f(archivo, std::ios::binary);
    std::string cabecera(1024, '\0');
    f.read(cabecera.data(), 1024);
    std::set<unsigned char> distintos(cabecera.begin(), cabecera.end());
    return distintos.size() > 160;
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
        throw ErrorApertura(ErroresApertura::NoEncontrado, "No se encuentra el archivo " + archivo.string() + ".");
    {
        std::ifstream prueba(archivo, std::ios::binary | std::ios::in | std::ios::out);
        if (!prueba) throw ErrorApertura(ErroresApertura::SinPermiso, "No se puede leer ni escribir el archivo " + archivo.string() + ".");
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::unique_ptr<BaseDatos> base(new BaseDatos(db, archivo));
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_extended_result_codes(db, 1);
        RegistroModuloDbase(db);
        // The file is only known to be a database once its header has been read.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        int primario = rc & 0xFF;
        std::string texto = db ? sqlite3_errmsg(db) : "sin memoria";
        if (primario == SQLITE_NOTADB)
            throw ErrorApertura(PareceCifrado(archivo) ? ErroresApertura::Clave : ErroresApertura::NoEsBase,
                                "El archivo " + archivo.string() + " no es una base de datos legible: " + texto);
        if (primario == SQLITE_CANTOPEN || primario == SQLITE_PERM || primario == SQLITE_READONLY)
            throw ErrorApertura(ErroresApertura::SinPermiso, "No se puede abrir " + archivo.string() + ": " + texto);
        throw ErrorApertura(ErroresApertura::Otro, "No se puede abrir " + archivo.string() + ": " + texto);
    }
    return base;
}

void BaseDatos::Crear(const std::filesystem::path& archivo) {
    std::error_code ec;
    if (std::filesystem::exists(archivo, ec))
        throw ErrorTpx("El archivo " + archivo.string() + " ya existe; no se lo reemplaza.");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string error;
    if (rc == SQLITE_OK) {
        char* msg = nullptr;
        rc = sqlite3_exec(db,
                          "PRAGMA journal_mode=WAL;"
                          "CREATE TABLE Camino (Ley INTEGER, cCamino TEXT);"
                          "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT, mancha BLOB);",
                          nullptr, nullptr, &msg);
        if (msg) { error = msg; sqlite3_free(msg); }
    } else {
        error = db ? sqlite3_errmsg(db) : "sin memoria";
    }
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        std::filesystem::remove(archivo, ec);
        throw ErrorTpx("No se pudo crear la base de datos " + archivo.string() + ": " + error);
    }
}

BaseDatos::~BaseDatos() { sqlite3_close_v2(db_); }

void BaseDatos::Falla(std::string_view sql) {
    std::string texto = sqlite3_errmsg(db_);
    // An attached table whose file is missing or damaged explains any failure that names it.
    std::string minus = Minusculas(sql);
    for (const auto& nombre : NombresTablas()) {
        if (minus.find(Minusculas(nombre)) == std::string::npos) continue;
        std::string causa = ErrorVinculo(db_, nombre);
        if (!causa.empty()) throw ErrorTpx(causa);
    }
    throw ErrorTpx("Error de la base de datos: " + texto);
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

Resultado BaseDatos::AbrirResultado(std::string_view sql, TipoResultado tipo) {
    std::string texto = AdaptoSentencia(sql);
    Sentencia s;
    int rc = sqlite3_prepare_v2(db_, texto.c_str(), -1, &s.st, nullptr);
    if (rc != SQLITE_OK) Falla(sql);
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
    if (sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1, &s.st, nullptr) != SQLITE_OK)
        throw ErrorTpx(std::string("Error de la base de datos: ") + sqlite3_errmsg(db_));
    while (sqlite3_step(s.st) == SQLITE_ROW)
        nombres.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0)));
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

}  // namespace tpx
