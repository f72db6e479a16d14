/*
 * Works out where the program's files lie: the database and templates it reads, and the file the
 * next print job may take. Template lookup goes through one ordered list of candidates, so the
 * search and the error naming the places looked in cannot disagree. Nothing is cached: each call
 * starts from the fields as they stand and, where it needs to, from the disk.
 */
#include "corrida/Entorno.h"

#include <algorithm>
#include <cerrno>

#include "common/ArchivoNuevo.h"
#include "common/CarpetaCompartida.h"
#include "common/Error.h"
#include "db/BaseDatos.h"

namespace tpx {

// Defined here, where BaseDatos is a complete type: the header only declares it, and unique_ptr
// needs the full type to destroy what it holds.
EntornoPrograma::EntornoPrograma() = default;
EntornoPrograma::~EntornoPrograma() = default;
EntornoPrograma::EntornoPrograma(EntornoPrograma&&) noexcept = default;
EntornoPrograma& EntornoPrograma::operator=(EntornoPrograma&&) noexcept = default;

std::filesystem::path CarpetaEjecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::filesystem::path EntornoPrograma::ArchivoBaseDatos() const { return CarpetaPrograma / "Marbeq.db"; }

// TPX_DATOS_DESDE_BINARIOS comes from CMakeLists.txt: the data folder relative to the install
// prefix's bin folder.
std::vector<std::filesystem::path> EntornoPrograma::LugaresPlantilla(std::string_view nombre) const {
    // An empty field means the real location of the running binary. The tpx:: is needed because
    // the member of the same name hides the free function.
    const std::filesystem::path ejecutable = CarpetaEjecutable.empty() ? tpx::CarpetaEjecutable() : CarpetaEjecutable;
    std::vector<std::filesystem::path> lugares;
    for (const auto& carpeta : {CarpetaPrograma, ejecutable, ejecutable / TPX_DATOS_DESDE_BINARIOS}) {
        // Normalised as text, so one folder reached by two spellings is tried and reported once,
        // at its earlier place.
        const auto archivo = (carpeta / nombre).lexically_normal();
        if (std::find(lugares.begin(), lugares.end(), archivo) == lugares.end()) lugares.push_back(archivo);
    }
    return lugares;
}

std::filesystem::path EntornoPrograma::ArchivoPlantilla(std::string_view nombre) const {
    std::string buscados;
    for (const auto& archivo : LugaresPlantilla(nombre)) {
        std::error_code ec;
        if (std::filesystem::exists(archivo, ec)) return archivo;
        buscados += (buscados.empty() ? "" : ", ") + archivo.string();
    }
    throw ErrorTpx("No se encuentra la plantilla " + std::string(nombre) + "; se buscó en " + buscados + ".");
}

std::filesystem::path EntornoPrograma::ProximoArchivoImpresion() const {
    // Absolute: the register, shared, names it.
    const auto carpeta = std::filesystem::absolute(CarpetaImpresion);
    // In the group's shared folder, one the group can write in too.
    std::error_code ec = CreoCarpetas(carpeta);
    if (ec || !std::filesystem::is_directory(carpeta))
        throw ErrorTpx("No se puede imprimir en la carpeta " + carpeta.string() + ": " +
                       MotivoSistema(ec ? ec.value() : ENOTDIR) + ".");
    // The numbering goes on after the jobs already there, of this run or of earlier ones.
    long mayor = 0;
    for (std::filesystem::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        constexpr std::string_view prefijo = "impresion-", sufijo = ".pdf";
        if (nombre.size() <= prefijo.size() + sufijo.size() || nombre.rfind(prefijo, 0) != 0 ||
            nombre.compare(nombre.size() - sufijo.size(), sufijo.size(), sufijo) != 0)
            continue;
        const std::string numero = nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - sufijo.size());
        // Nine digits at most keep std::stol in range even where long has 32 bits; longer numbers
        // do not count.
        if (numero.size() > 9 || numero.find_first_not_of("0123456789") != std::string::npos) continue;
        mayor = std::max(mayor, std::stol(numero));
    }
    // A listing cut short might have missed the highest number, so no name is given.
    if (ec)
        throw ErrorTpx("No se puede leer la carpeta de impresión " + carpeta.string() + ": " +
                       MotivoSistema(ec.value()) + ".");
    // Numbers are compared as values: with impresion-2.pdf and impresion-10.pdf in the folder, the
    // result is impresion-11.pdf.
    return carpeta / ("impresion-" + std::to_string(mayor + 1) + ".pdf");
}

BaseDatos& EntornoPrograma::Base() const {
    if (!BaseDatos) throw ErrorTpx("La base de datos local no está abierta.");
    return *BaseDatos;
}

}  // namespace tpx
