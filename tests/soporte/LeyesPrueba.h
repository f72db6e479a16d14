#pragma once
// The laws of the program as test parameters: a test that holds for every law walks this list, so
// a new law's profile is tested by the same cases without touching them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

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

// The laws' numbers as a usage lists an option's values ("4798|4884") and as a sentence names
// them ("4798 o 4884"; "4798, 4884 o 4999").
inline std::string LeyesConBarras() {
    std::string texto;
    for (const int n : NumerosDeLeyes()) texto += (texto.empty() ? "" : "|") + std::to_string(n);
    return texto;
}
inline std::string LeyesEnPalabras() {
    const std::vector<int> numeros = NumerosDeLeyes();
    std::string texto;
    for (std::size_t i = 0; i < numeros.size(); ++i)
        texto += (i == 0 ? "" : i + 1 == numeros.size() ? " o " : ", ") + std::to_string(numeros[i]);
    return texto;
}

// A law number the program does not have (one past the highest).
inline int LeyInexistente() {
    int mayor = 0;
    for (const int n : NumerosDeLeyes()) mayor = std::max(mayor, n);
    return mayor + 1;
}

// "Ley4798": the law's name in a parameterised test's name.
inline std::string NombreLey(const ::testing::TestParamInfo<int>& info) { return "Ley" + std::to_string(info.param); }

}  // namespace prueba
