#include "common/ModUtiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "db/BaseDatos.h"

namespace tpx {

std::string CadenaConexion(const std::string& carpetaDatos) { return "dBASE IV;DATABASE=" + carpetaDatos; }

bool ExisteTabla(BaseDatos& base, std::string_view nombre) {
    for (const auto& t : base.NombresTablas())
        if (t == nombre) return true;
    return false;
}

void VinculoTabla(BaseDatos& base, std::string_view nombre, const std::string& carpetaDatos) {
    if (ExisteTabla(base, nombre)) return;
    base.CrearVinculo(nombre, CadenaConexion(carpetaDatos), nombre);
}

void BorroTabla(BaseDatos& base, std::string_view nombre) {
    if (ExisteTabla(base, nombre)) base.BorrarTabla(nombre);
}

bool ExisteArchivo(const std::string& nombre, const std::string& carpeta) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(carpeta + nombre), ec)) return true;
    // The moratorium systems come from a file system that ignores letter case.
    for (const auto& e : std::filesystem::directory_iterator(carpeta, ec)) {
        std::string n = e.path().filename().string();
        if (n.size() == nombre.size() &&
            std::equal(n.begin(), n.end(), nombre.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }) &&
            e.is_regular_file(ec))
            return true;
    }
    return false;
}

void ActualizoCamino(BaseDatos& base, int ley, const std::string& carpeta) {
    base.Ejecutar("UPDATE Camino SET cCamino = ? WHERE Ley = " + std::to_string(ley), {Valor(carpeta)});
}

}  // namespace tpx
