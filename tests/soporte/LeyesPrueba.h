#pragma once
// The laws of the program as test parameters: a test that holds for every law walks this list, so
// a new law's profile is tested by the same cases without touching them.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/LectorDbf.h"
#include "ley/PerfilLey.h"

namespace prueba {

// The number of every law, in the program's order.
inline std::vector<int> NumerosDeLeyes() {
    std::vector<int> numeros;
    for (const tpx::PerfilLey* p : tpx::PerfilLey::Leyes()) numeros.push_back(p->NumeroLey);
    return numeros;
}

// A law other than `ley` (the first in the list), for the cases about another law's data.
inline int OtraLey(int ley) {
    for (const tpx::PerfilLey* p : tpx::PerfilLey::Leyes())
        if (p->NumeroLey != ley) return p->NumeroLey;
    ADD_FAILURE() << "el programa tiene una sola ley";
    return ley;
}

// The profile of law `ley`; a number the program does not know fails clearly (never another
// law's profile in its place).
inline const tpx::PerfilLey& Perfil(int ley) {
    const tpx::PerfilLey* p = tpx::PerfilLey::Buscar(ley);
    if (!p) throw std::invalid_argument("la ley " + std::to_string(ley) + " no está en PerfilLey::Leyes()");
    return *p;
}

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

// "Ley4798": the law's name in a parameterised test's name.
inline std::string NombreLey(const ::testing::TestParamInfo<int>& info) { return "Ley" + std::to_string(info.param); }

}  // namespace prueba
