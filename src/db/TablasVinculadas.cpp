/*
 * Looks a table up by name before attaching or removing it, so repeating either call changes
 * nothing, and updates the data folder stored for a law.
 */
#include "db/TablasVinculadas.h"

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

void ActualizoCamino(BaseDatos& base, int ley, const std::string& carpeta) {
    // The folder goes in as a bound value, so an apostrophe in the path needs no escaping.
    base.Ejecutar("UPDATE Camino SET cCamino = ? WHERE Ley = " + std::to_string(ley), {Valor(carpeta)});
}

}  // namespace tpx
