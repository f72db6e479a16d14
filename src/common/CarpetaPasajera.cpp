#include "common/CarpetaPasajera.h"

#include <stdlib.h>

#include "common/Error.h"

namespace tpx {

CarpetaPasajera::CarpetaPasajera(const std::string& prefijo) {
    std::string modelo = (std::filesystem::temp_directory_path() / (prefijo + "-XXXXXX")).string();
    if (!::mkdtemp(modelo.data())) throw ErrorTpx("No se puede crear la carpeta temporal " + modelo + ".");
    ruta_ = modelo;
}

CarpetaPasajera::~CarpetaPasajera() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
}

}  // namespace tpx
