#pragma once
// A law's columns found in its real files by a test, under the names the law's files give them.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/LectorDbf.h"
#include "ley/PerfilLey.h"

namespace prueba {

// The position, in the open file `lector` of `tabla`, of the column the program reads as
// `codigo`, by the name the law's file gives it. A file without that column fails clearly,
// naming both, instead of giving -1 to index a record with.
inline std::size_t IndiceColumna(const tpx::LectorDbf& lector, const tpx::PerfilLey& perfil, tpx::TablaLey tabla,
                                 std::string_view codigo) {
    const std::string nombre = perfil.Columna(tabla, codigo);
    const int i = lector.IndiceCampo(nombre);
    if (i < 0)
        throw std::runtime_error(perfil.Tabla(tabla) + ".dbf no tiene la columna " + nombre + " (la que el programa lee como " +
                                 std::string(codigo) + ")");
    return static_cast<std::size_t>(i);
}

}  // namespace prueba
