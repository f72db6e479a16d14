#pragma once
// Files left under the local database's name that are not one of this program's, and a second
// connection holding the file locked as another program would. Shared by the engine, start-up
// and command-line tests.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace prueba {

struct CasoBaseDanada {
    const char* nombre;
    const char* sql;     // statements that make the file; nullptr: an empty (0-byte) file
    const char* motivo;  // what the message says is wrong
};

// The tables of the program's local database, as `tpx base crear` makes them.
inline const char* const TablasPrograma =
    "CREATE TABLE Camino (Ley INTEGER, cCamino TEXT);"
    "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT, mancha BLOB);";

inline const std::vector<CasoBaseDanada>& BasesDanadas() {
    static const std::vector<CasoBaseDanada> casos{
        {"Vacio", nullptr, "está vacío (0 bytes)"},
        {"SinNingunaTabla", "PRAGMA user_version = 7;", "no tiene la tabla Camino"},
        {"TablasDeOtroPrograma", "CREATE TABLE Clientes (id INTEGER, nombre TEXT);", "no tiene la tabla Camino"},
        {"CaminoSinCcamino",
         "CREATE TABLE Camino (Ley INTEGER, Carpeta TEXT);"
         "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT, mancha BLOB);",
         "a la tabla Camino le falta la columna cCamino"},
        {"SinManchas", "CREATE TABLE Camino (Ley INTEGER, cCamino TEXT);", "no tiene la tabla Manchas"},
        {"ManchasSinMancha",
         "CREATE TABLE Camino (Ley INTEGER, cCamino TEXT);"
         "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT);",
         "a la tabla Manchas le falta la columna mancha"},
        {"CaminoEsVista",
         "CREATE VIEW Camino AS SELECT 4798 AS Ley, '/opt' AS cCamino;"
         "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT, mancha BLOB);",
         "Camino no es una tabla"},
        // A table of another engine module: it has the columns, but rows cannot be added as to a table.
        {"CaminoVirtual",
         "CREATE VIRTUAL TABLE Camino USING fts5(Ley, cCamino);"
         "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT, mancha BLOB);",
         "Camino no es una tabla"},
    };
    return casos;
}

inline void EjecutoSql(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string texto = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + texto + " en " + sql);
    }
}

// Writes a SQLite file with the rollback journal (all its bytes then live in the one file, and
// a writer's lock keeps readers out as well).
inline void CreoSqlite(const std::filesystem::path& archivo, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("no se pudo crear " + archivo.string());
    try {
        EjecutoSql(db, "PRAGMA journal_mode=DELETE;");
        EjecutoSql(db, sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

inline void PreparoBaseDanada(const CasoBaseDanada& caso, const std::filesystem::path& archivo) {
    if (!caso.sql) std::ofstream(archivo, std::ios::binary);
    else CreoSqlite(archivo, caso.sql);
}

// A connection of its own (as another program's) that holds the file in an exclusive write
// transaction from construction until released.
class Cerrojo {
public:
    explicit Cerrojo(const std::filesystem::path& archivo) {
        if (sqlite3_open_v2(archivo.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error("no se pudo abrir " + archivo.string());
        EjecutoSql(db_, "BEGIN EXCLUSIVE;");
        tomado_ = true;
    }
    ~Cerrojo() {
        EsperoSuelta();
        Suelto();
        sqlite3_close(db_);
    }
    Cerrojo(const Cerrojo&) = delete;
    Cerrojo& operator=(const Cerrojo&) = delete;

    sqlite3* Db() { return db_; }

    void Suelto() {
        if (tomado_.exchange(false)) EjecutoSql(db_, "COMMIT;");
    }

    // Releases the lock from another thread once `listo()` holds and a moment has passed, so
    // the party that waits is already waiting on it (not a timing the test relies on: had it
    // not started waiting yet, it would simply find the file free).
    void SueltoCuando(std::function<bool()> listo) {
        hilo_ = std::thread([this, listo = std::move(listo)] {
            while (!listo()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            Suelto();
        });
    }

    // Waits until the release thread has let the lock go.
    void EsperoSuelta() {
        if (hilo_.joinable()) hilo_.join();
    }

private:
    sqlite3* db_ = nullptr;
    std::atomic<bool> tomado_{false};
    std::thread hilo_;
};

}  // namespace prueba
