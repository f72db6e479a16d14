#pragma once
// The laws of the program as test parameters: a test that holds for every law walks this list, so
// a new law's profile is tested by the same cases without touching them.
#include <gtest/gtest.h>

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

// "Ley4798": the law's name in a parameterised test's name.
inline std::string NombreLey(const ::testing::TestParamInfo<int>& info) { return "Ley" + std::to_string(info.param); }

}  // namespace prueba
