#pragma once
#include <string>

namespace tpx {

// A regular file `nombre` in `carpeta`, letter case of the name ignored.
bool ExisteArchivo(const std::string& nombre, const std::string& carpeta);

}  // namespace tpx
