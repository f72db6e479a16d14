#pragma once
// The attached dBASE tables of the local database, by name: whether one is there, attaching
// and removing it, and the data folder stored for each law.
#include <string>
#include <string_view>

namespace tpx {

class BaseDatos;

bool ExisteTabla(BaseDatos& base, std::string_view nombre);  // exact name, letter case included
// Attaches `nombre` from `carpetaDatos`; an attachment already there is left as it is.
void VinculoTabla(BaseDatos& base, std::string_view nombre, const std::string& carpetaDatos);
// Removes the attachment (never the file); nothing to remove is no failure.
void BorroTabla(BaseDatos& base, std::string_view nombre);
// Stores `carpeta` as the data folder of law `ley` in `Camino`.
void ActualizoCamino(BaseDatos& base, int ley, const std::string& carpeta);

// "dBASE IV;DATABASE=" + data folder: the connect string kept with each attachment.
std::string CadenaConexion(const std::string& carpetaDatos);

}  // namespace tpx
