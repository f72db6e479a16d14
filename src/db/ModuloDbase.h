#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tpx {

class IndicesAnticipados;

// The SQLite virtual-table module "dbase" that reads dBASE III/IV files read-only.
// An attached table is created as
//   CREATE VIRTUAL TABLE "<name>" USING dbase('dBASE IV;DATABASE=<data folder>', '<source table>')
// and reads the file <data folder><source table>.dbf (letter case of the file name tolerated).
// Equality conditions on a column use an index built on first use and kept until the file
// changes (size, modification or change time, or another file put in its place).
void RegistroModuloDbase(sqlite3* db);

// The reason the attached table `tabla` could not be read (missing or damaged file), as a
// Spanish text that names the file; empty when there is none. Lets the engine turn a bare
// "no such column" into a message the operator understands.
std::string ErrorVinculo(sqlite3* db, std::string_view tabla);

// Every statement of a coupon reads each attached file at one version. While this object
// lives, each attached table of the connection keeps the file it opened first (its open
// descriptor: a file put in its place meanwhile is not seen).
// A column whose equality index the statements under a version will want.
struct ColumnaAnticipada {
    std::string Tabla;
    std::string Columna;
};

class VersionUnicaDbase {
public:
    // Holds the connection's files at one version. The indexes of `anticipadas` that are
    // missing or of an older version of their file are built at once on the machine's cores
    // (the statements that need them wait for them). Within another version of the same
    // connection it does nothing: the outer one holds the files.
    explicit VersionUnicaDbase(sqlite3* db, const std::vector<ColumnaAnticipada>& anticipadas = {});
    ~VersionUnicaDbase();
    VersionUnicaDbase(const VersionUnicaDbase&) = delete;
    VersionUnicaDbase& operator=(const VersionUnicaDbase&) = delete;

    // The first file read under this version that was rewritten in place since it was opened,
    // or that could not be read and is another file now; empty when none. A coupon built while
    // a file changed may mix two versions of it and must be built again.
    std::string ArchivoCambiado() const;

private:
    sqlite3* db_;
    bool propia_ = true;
    std::unique_ptr<IndicesAnticipados> anticipados_;
};

// A Spanish text for SQLite's "no such column: [table.]column" when an attached table named in
// `sql` lacks that column: "El archivo .../z729Trib.dbf no tiene el campo NLINEADISC."; empty
// when the message is another or the table cannot be told.
std::string ErrorColumna(sqlite3* db, std::string_view sql, std::string_view mensaje);

// The dBASE type letter of column `columna` of the attached table `tabla`, and its file; none
// when the table is not attached, could not be read, or lacks the column.
struct CampoVinculado {
    char Tipo;
    std::string Archivo;
};
std::optional<CampoVinculado> CampoDeTabla(sqlite3* db, std::string_view tabla, std::string_view columna);

// Counters of the module's work since the program started, for tests and benchmarks:
// full scans of a file, equality indexes built (a rebuild after a change counts again), and
// records given to statements (counted as their cursors are filtered again or closed).
struct ContadoresDbase {
    unsigned long long RecorridosCompletos = 0;
    unsigned long long IndicesConstruidos = 0;
    unsigned long long RegistrosLeidos = 0;
};
ContadoresDbase ContadoresModuloDbase();

}  // namespace tpx
