#pragma once
#include <string>
#include <string_view>

struct sqlite3;

namespace tpx {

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

// Counters of the module's work since the program started, for tests and benchmarks:
// full scans of a file, and equality indexes built (a rebuild after a change counts again).
struct ContadoresDbase {
    unsigned long long RecorridosCompletos = 0;
    unsigned long long IndicesConstruidos = 0;
};
ContadoresDbase ContadoresModuloDbase();

}  // namespace tpx
