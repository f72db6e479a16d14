#pragma once
#include <string>
#include <string_view>

namespace tpx {

class BaseDatos;

// Table and file utilities over the local database.
bool ExisteTabla(BaseDatos& base, std::string_view nombre);  // exact name, letter case included
void VinculoTabla(BaseDatos& base, std::string_view nombre, const std::string& carpetaDatos);
void BorroTabla(BaseDatos& base, std::string_view nombre);
bool ExisteArchivo(const std::string& nombre, const std::string& carpeta);  // a regular file
void ActualizoCamino(BaseDatos& base, int ley, const std::string& carpeta);

// "dBASE IV;DATABASE=" + data folder: the connect string kept with each attachment.
std::string CadenaConexion(const std::string& carpetaDatos);

}  // namespace tpx
