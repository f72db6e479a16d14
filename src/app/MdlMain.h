#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/BaseDatos.h"

namespace tpx {



// The start-up module's program-wide values, alive from start-up to the end of the program.
struct MdlMain {
    static inline std::string CodigoSistema;                    // "TPX", title of the validation messages
    static inline std::unique_ptr<tpx::BaseDatos> BaseDatos;    // the local database, opened once
    static inline std::string RutaActual;                       // folder shared by the picker and the windows
    static inline std::filesystem::path CarpetaPrograma;        // the program's folder
    // When set, each print job is written as a PDF file in this folder instead of going to the
    // system printer ("tpx --imprimir-en CARPETA"; support and tests).
    static inline std::filesystem::path CarpetaImpresion;
};

// The file of the next print job in `MdlMain::CarpetaImpresion` (created when missing):
// "impresion-N.pdf", N one past the highest number already there (from 1). Fails with ErrorTpx
// when the folder cannot be made or read.
std::filesystem::path ProximoArchivoImpresion();

// The program's entry point: with no command it opens the desktop program; otherwise it
// answers the command line (`tpx cupon ...`, `tpx vincular ...`, `tpx base crear ...`, `tpx demo ...`).
// `--carpeta DIR` names the program's folder (default: `CarpetaProgramaPorOmision()`).
// `--version` prints "tpx X.Y" and ends before anything else is done.
int Main(int argc, char** argv);

// The folder of the running executable.
std::filesystem::path CarpetaEjecutable();

// True when `carpetaEjecutable` is the folder the program is installed in: the install prefix's
// bin folder, compiled in (/usr/bin for the package). A build folder, or a package unpacked
// elsewhere, is not.
bool EjecutableInstalado(const std::filesystem::path& carpetaEjecutable);

// The program's folder when none is named: the system data folder (/var/lib/tpx, made by the
// package for the members of the group "tpx") for the installed program, else the executable's folder.
std::filesystem::path CarpetaProgramaPorOmision(const std::filesystem::path& carpetaEjecutable);

// Where the report template "SI404Tpx.json" is looked for, in this order: the program's folder
// (a template of the site's own), the executable's folder (a build folder), the installed
// data folder beside the executable's bin folder (../share/tpx).
std::vector<std::filesystem::path> LugaresPlantilla();

// The first of `LugaresPlantilla()` where something by that name exists (a file there that cannot
// be read is told by the template's loader, never passed over). ErrorTpx naming every place
// looked in when there is none.
std::filesystem::path ArchivoPlantilla();

// Loads Qt's own Spanish texts ("qtbase_es" from Qt's translations folder) into the running
// application, so its stock dialogs, buttons and tooltips speak Spanish. False when the file is
// missing (the program goes on in English dialogs).
bool CargoTraduccionesQt();

// "Marbeq.db" in the program's folder.
std::filesystem::path ArchivoBaseDatos();

}  // namespace tpx
