#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Error.h"
#include "common/Valor.h"

struct sqlite3;

namespace tpx {

class EnlaceServidor;

// Error numbers of a refused opening of the local database; the operator can quote them.
namespace ErroresApertura {
constexpr int Clave = 3031;         // the file is an encrypted (password-protected) database
constexpr int NoEncontrado = 3024;  // the file does not exist
constexpr int SinPermiso = 3051;    // the file exists but cannot be read or written
constexpr int NoEsBase = 3343;      // the file is not a database of this program's format
constexpr int Otro = 3049;          // any other failure of the engine while opening
}  // namespace ErroresApertura

class ErrorApertura : public ErrorTpx {
public:
    ErrorApertura(int numero, const std::string& texto) : ErrorTpx(texto), numero_(numero) {}
    int Numero() const { return numero_; }

private:
    int numero_;
};

enum class TipoResultado { Dynaset = 2, Snapshot = 4 };

// An open result of a SELECT statement. A snapshot is read whole when opened (later changes
// are not seen); a dynaset over one table can also add rows.
class Resultado {
public:
    bool Fin() const { return fila_ >= filas_.size(); }  // no current row
    bool Vacio() const { return filas_.empty(); }
    void Siguiente() { if (fila_ < filas_.size()) ++fila_; }
    void Primero() { fila_ = 0; }
    std::size_t Filas() const { return filas_.size(); }

    // Field of the current row by name, letter case ignored. Fails with ErrorTpx when there is
    // no current row or no such column.
    const Valor& Campo(std::string_view nombre) const;
    bool TieneCampo(std::string_view nombre) const;
    const std::vector<std::string>& Columnas() const { return columnas_; }

    // Replaces a field of the current row in this result only; the database is not touched.
    // Fails with ErrorTpx when there is no current row or no such column.
    void FijarEnMemoria(std::string_view nombre, Valor valor);

    // Dynaset only: a new row, its fields set by name, saved with Guardar().
    void Agregar();
    void Fijar(std::string_view nombre, Valor valor);
    void Guardar();

private:
    friend class BaseDatos;
    int Indice(std::string_view nombre) const;

    class BaseDatos* base_ = nullptr;
    TipoResultado tipo_ = TipoResultado::Snapshot;
    std::string tabla_;  // dynaset: the table rows are added to
    std::vector<std::string> columnas_;
    std::vector<std::vector<Valor>> filas_;
    std::size_t fila_ = 0;
    bool agregando_ = false;
    std::vector<std::pair<std::string, Valor>> nuevos_;
};

// The local database: a SQLite file holding `Camino`, `Manchas` and the attached dBASE tables
// (virtual tables of the "dbase" module, which is registered on every connection).
class BaseDatos {
public:
    // Opens an existing file, shared and read-write. Fails with ErrorApertura, whose text names
    // the file and the cause in Spanish: NoEsBase also for an empty (0-byte) file and for a database
    // without the tables `Camino` (Ley, cCamino) and `Manchas` (NPRESEN, barra, mancha) or any of
    // those columns, so the file is left exactly as it was; Otro for a file locked by another
    // program past EsperaBloqueoMs. Nothing is written to the file while it is checked; a file of
    // an earlier schema version is then brought up to date (ActualizoEsquema, all or nothing).
    static std::unique_ptr<BaseDatos> Abrir(const std::filesystem::path& archivo);
    // How long a statement waits for another program's lock on the file before it fails with
    // the message that the database is in use (milliseconds).
    static constexpr int EsperaBloqueoMs = 5000;
    // Creates a new, empty local database with its tables; fails when the file exists.
    static void Crear(const std::filesystem::path& archivo);

    ~BaseDatos();
    BaseDatos(const BaseDatos&) = delete;
    BaseDatos& operator=(const BaseDatos&) = delete;

    // Action statement as the program writes it ("DELETE * FROM Manchas" included);
    // `parametros` bind to "?" in order. Fails with ErrorTpx naming the cause in Spanish, in one
    // bounded line: an attached table's file at fault, the file locked by another program (after
    // waiting EsperaBloqueoMs), or the engine's reason.
    void Ejecutar(std::string_view sql, const std::vector<Valor>& parametros = {});
    Resultado AbrirResultado(std::string_view sql, TipoResultado tipo = TipoResultado::Snapshot);
    // A SELECT whose `parametros` bind to "?" in order (a snapshot).
    Resultado AbrirResultado(std::string_view sql, const std::vector<Valor>& parametros);

    // Table definitions: names of every table (local or attached), exactly as defined.
    std::vector<std::string> NombresTablas();
    // Attaches a dBASE table: `conexion` is "dBASE IV;DATABASE=" + data folder. Any text is safe.
    void CrearVinculo(std::string_view nombre, std::string_view conexion, std::string_view tablaOrigen);
    void BorrarTabla(std::string_view nombre);

    // All-or-nothing group of statements.
    void Comenzar();
    void Confirmar();
    void Deshacer();

    const std::filesystem::path& Archivo() const { return archivo_; }
    sqlite3* Manejador() { return db_; }
    // The office register's link to its server (RegistroOficina.h), made when first needed and
    // kept as long as this connection.
    std::shared_ptr<EnlaceServidor>& Enlace() { return enlace_; }

private:
    BaseDatos(sqlite3* db, std::filesystem::path archivo) : db_(db), archivo_(std::move(archivo)) {}
    [[noreturn]] void Falla(std::string_view sql);
    Resultado AbroResultado(std::string_view sql, TipoResultado tipo, const std::vector<Valor>& parametros);

    sqlite3* db_;
    std::filesystem::path archivo_;
    std::shared_ptr<EnlaceServidor> enlace_;
};

// Transaction that is undone unless confirmed (a failure between its statements leaves
// the tables as they were).
class Transaccion {
public:
    explicit Transaccion(BaseDatos& base) : base_(base) { base_.Comenzar(); }
    ~Transaccion() {
        if (!hecha_) try { base_.Deshacer(); } catch (...) {}
    }
    void Confirmar() { base_.Confirmar(); hecha_ = true; }

private:
    BaseDatos& base_;
    bool hecha_ = false;
};

// The schema of the local database this program writes (PRAGMA user_version). 0 is the shape of
// the first releases: `Camino` and `Manchas` only.
inline constexpr int VersionEsquema = 5;

// Brings the database of an earlier version up to date (adds the register of issued coupons), all in one
// transaction: a failure leaves the file as it was. A database already at this version or a
// later one is only read. Fails with ErrorApertura (SinPermiso) naming the file when it must
// change and cannot be written, or (Otro) with the engine's reason in Spanish.
void ActualizoEsquema(BaseDatos& base);

}  // namespace tpx
