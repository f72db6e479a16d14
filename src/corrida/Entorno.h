#pragma once
// What the program works with, built once at start-up and handed down to the windows and the
// command line: its folders, its local database and the folder the request windows share.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tpx {

class BaseDatos;

// The single coupon's template, and the booklet's one (three coupons to a sheet).
inline constexpr std::string_view PlantillaCupon = "SI404Tpx.json";
inline constexpr std::string_view PlantillaTalonario = "SI404Tpx-talon.json";

struct EntornoPrograma {
    EntornoPrograma();
    ~EntornoPrograma();
    EntornoPrograma(EntornoPrograma&&) noexcept;
    EntornoPrograma& operator=(EntornoPrograma&&) noexcept;

    std::string CodigoSistema;                   // "TPX": title of the validation messages
    std::unique_ptr<tpx::BaseDatos> BaseDatos;   // the local database, opened once
    std::string RutaActual;                      // the folder shared by the picker and the request windows
    std::filesystem::path CarpetaPrograma;       // Marbeq.db, mancha.bmp, a template of the site's own
    std::filesystem::path CarpetaEjecutable;     // where the running program lies
    // When set, each print job is written as a PDF file in this folder instead of going to the
    // system printer ("tpx --imprimir-en CARPETA"; support and tests).
    std::filesystem::path CarpetaImpresion;

    // "Marbeq.db" in the program's folder.
    std::filesystem::path ArchivoBaseDatos() const;

    // Where the template `nombre` is looked for, in this order: the program's folder (a template
    // of the site's own), the executable's folder (a build folder), the installed data folder
    // beside the executable's bin folder (../share/tpx).
    std::vector<std::filesystem::path> LugaresPlantilla(std::string_view nombre = PlantillaCupon) const;

    // The first of `LugaresPlantilla(nombre)` where something by that name exists (a file there
    // that cannot be read is told by the template's loader, never passed over). ErrorTpx naming
    // every place looked in when there is none.
    std::filesystem::path ArchivoPlantilla(std::string_view nombre = PlantillaCupon) const;

    // The file of the next print job in `CarpetaImpresion` (created when missing):
    // "impresion-N.pdf", N one past the highest number already there (from 1). Fails with
    // ErrorTpx when the folder cannot be made or read.
    std::filesystem::path ProximoArchivoImpresion() const;

    // The local database; ErrorTpx when it is not open.
    tpx::BaseDatos& Base() const;
};

// The folder of the running executable.
std::filesystem::path CarpetaEjecutable();

}  // namespace tpx
