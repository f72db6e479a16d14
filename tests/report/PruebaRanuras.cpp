/*
 * Checks how LeoRanuras turns slot texts of the form name='value' into a map from name to value,
 * and that the slot table agrees with the formulas a template may name. Good texts go in alone and
 * must come back as one entry; bad ones go in beside a good one, and the error must carry the
 * slot's number.
 */
#include <gtest/gtest.h>

#include "common/Error.h"
#include "coupon/DatosInforme.h"
#include "report/PlantillaInforme.h"

#include <set>

namespace {

using Ranuras = std::array<std::optional<std::string>, tpx::CantidadRanuras>;

struct CasoRanura {
    std::string Texto;
    std::string Nombre;
    std::string Valor;
};

class RanuraBuena : public ::testing::TestWithParam<CasoRanura> {};

TEST_P(RanuraBuena, DaElValorDelLiteral) {
    Ranuras r;
    r[5] = GetParam().Texto;
    const auto formulas = tpx::LeoRanuras(r);
    // Slot 5 is the one slot set, so a size of 1 also shows that unset slots are skipped.
    ASSERT_EQ(formulas.size(), 1u);
    EXPECT_EQ(formulas.begin()->first, GetParam().Nombre);
    EXPECT_EQ(formulas.begin()->second, GetParam().Valor);
}

// A doubled quote inside the literal stands for one: 'O''BRIEN' gives O'BRIEN.
INSTANTIATE_TEST_SUITE_P(
    Textos, RanuraBuena,
    ::testing::Values(CasoRanura{"fCuit='20-12345678-9' ", "fCuit", "20-12345678-9"},
                      CasoRanura{"Ley= '4798/00'", "Ley", "4798/00"},
                      CasoRanura{"fPago=''", "fPago", ""},
                      CasoRanura{"fCopia=' '", "fCopia", " "},
                      CasoRanura{"fNom='O''BRIEN'", "fNom", "O'BRIEN"},
                      CasoRanura{"fNom='MUÑOZ D''ANGELO ''H'''", "fNom", "MUÑOZ D'ANGELO 'H'"},
                      CasoRanura{"fInt='0.00' ", "fInt", "0.00"}));

class RanuraMala : public ::testing::TestWithParam<std::string> {};

TEST_P(RanuraMala, FallaNombrandoLaRanura) {
    Ranuras r;
    // Also sets up the last bad text, which repeats this name in slot 16.
    r[0] = "fCuit='1' ";
    r[16] = GetParam();
    try {
        tpx::LeoRanuras(r);
        FAIL() << "aceptó " << GetParam();
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find("ranura de fórmula 16"), std::string::npos) << e.what();
    }
}

// The "" case is a slot that is set but empty, which is an error, unlike an unset one.
INSTANTIATE_TEST_SUITE_P(Textos, RanuraMala,
                         ::testing::Values("fNom='O'BRIEN'",  // a lone quote ends the literal early
                                           "fNom='sin cierre", "fNom=sin comillas", "='x'", "fNom 'x'",
                                           "fNom='x'  ", "fNom='x' y", "", "fCuit='2' "));

TEST(Ranuras, LaRanura17VaciaNoCuentaYLasDemasSeLeenTodas) {
    Ranuras r;
    for (int i = 0; i < tpx::CantidadRanuras; ++i)
        if (i != 17) r[i] = "F" + std::to_string(i) + "='v" + std::to_string(i) + "' ";
    const auto formulas = tpx::LeoRanuras(r);
    EXPECT_EQ(formulas.size(), 25u);
    EXPECT_EQ(formulas.at("F25"), "v25");
    EXPECT_EQ(formulas.count("F17"), 0u);
}

}  // namespace

namespace {

// Every formula the template may name has exactly one slot, and slot 17 none.
TEST(TablaRanuras, UnaRanuraPorFormula) {
    std::set<int> numeros;
    for (const auto& r : tpx::TablaRanuras) {
        // The insertion reports false for a number already seen, which catches two formulas
        // sharing a slot.
        EXPECT_TRUE(numeros.insert(r.Numero).second) << r.Numero;
        EXPECT_EQ(tpx::NumeroRanura(r.Formula), r.Numero);
    }
    EXPECT_EQ(numeros.count(17), 0u);
    // The added one is slot 17: 25 formulas for 26 slots.
    EXPECT_EQ(numeros.size() + 1, static_cast<std::size_t>(tpx::CantidadRanuras));
    std::set<std::string> formulas;
    for (const auto& r : tpx::TablaRanuras) formulas.emplace(r.Formula);
    const auto& plantilla = tpx::FormulasCupon();
    EXPECT_EQ(formulas, std::set<std::string>(plantilla.begin(), plantilla.end()));
    EXPECT_THROW(tpx::NumeroRanura("fNada"), tpx::ErrorTpx);
}

}  // namespace
