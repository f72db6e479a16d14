#include "common/ModUtiles.h"

#include "common/Nombres.h"

namespace tpx {

bool ExisteArchivo(const std::string& nombre, const std::string& carpeta) {
    // The moratorium systems come from a file system that ignores letter case.
    return BuscoArchivoSinCaso(carpeta, nombre).has_value();
}

}  // namespace tpx
