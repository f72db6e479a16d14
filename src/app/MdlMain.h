#pragma once
#include <filesystem>
#include <memory>
#include <string>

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
// `--carpeta DIR` names the program's folder (default: the executable's folder).
int Main(int argc, char** argv);

// The folder of the running executable (where the template is installed).
std::filesystem::path CarpetaEjecutable();

// "Marbeq.db" in the program's folder.
std::filesystem::path ArchivoBaseDatos();

}  // namespace tpx
