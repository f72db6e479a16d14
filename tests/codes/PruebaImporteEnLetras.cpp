/*
 * Checks the wording of amounts in Spanish, from zero up to the largest amount accepted, plus the
 * rounding to cents and the errors outside that range. The table gives its amounts in whole cents,
 * which Pesos turns into Moneda, while the rounding test builds Moneda directly because it needs
 * fractions of a cent.
 */
#include <gtest/gtest.h>

#include "codes/ImporteEnLetras.h"
#include "common/Error.h"

namespace {

using tpx::ImporteEnLetras;
using tpx::Moneda;

// Moneda counts ten-thousandths, so one cent is 100 units: 16250 cents become 1625000, which is
// 162.50.
Moneda Pesos(std::int64_t centavos) { return Moneda::DesdeDiezmilesimos(centavos * 100); }

struct CasoLetras {
    std::int64_t Centavos;
    const char* Texto;
};

class ImporteEnLetrasTabla : public ::testing::TestWithParam<CasoLetras> {};

TEST_P(ImporteEnLetrasTabla, DaElTextoCompleto) {
    const auto& caso = GetParam();
    const std::string texto = ImporteEnLetras(Pesos(caso.Centavos));
    EXPECT_EQ(texto, caso.Texto);
    // A group of zeros adds no words, so a blank left around it would show up here as two in a
    // row.
    EXPECT_EQ(texto.find("  "), std::string::npos) << "dos blancos seguidos en: " << texto;
    EXPECT_EQ(texto.find(" ."), std::string::npos);
}

// The word "pesos" appears only when the integer part is not zero, and a single cent takes the
// singular. One thousand is "un mil", not "mil" alone. The millions are worded as a number of
// their own with its thousands: 200100000000 cents are 2001 millions, "dos mil un millones".
INSTANTIATE_TEST_SUITE_P(
    Importes, ImporteEnLetrasTabla,
    ::testing::Values(
        CasoLetras{0, "cero con cero centavos."}, CasoLetras{1, "cero con un centavo."},
        CasoLetras{50, "cero con cincuenta centavos."}, CasoLetras{100, "pesos un con cero centavos."},
        CasoLetras{101, "pesos un con un centavo."},
        CasoLetras{1510, "pesos quince con diez centavos."},
        CasoLetras{2121, "pesos veintiun con veintiun centavos."},
        CasoLetras{3000, "pesos treinta con cero centavos."},
        CasoLetras{10000, "pesos cien con cero centavos."},
        CasoLetras{10100, "pesos ciento un con cero centavos."},
        CasoLetras{16250, "pesos ciento sesenta y dos con cincuenta centavos."},
        CasoLetras{99999, "pesos novecientos noventa y nueve con noventa y nueve centavos."},
        CasoLetras{100000, "pesos un mil con cero centavos."},
        CasoLetras{123456, "pesos un mil doscientos treinta y cuatro con cincuenta y seis centavos."},
        CasoLetras{2100000, "pesos veintiun mil con cero centavos."},
        CasoLetras{10000000, "pesos cien mil con cero centavos."},
        CasoLetras{100000000, "pesos un millon con cero centavos."},
        CasoLetras{100100000, "pesos un millon un mil con cero centavos."},
        CasoLetras{200000000, "pesos dos millones con cero centavos."},
        CasoLetras{100000000000, "pesos un mil millones con cero centavos."},
        CasoLetras{250000000000, "pesos dos mil quinientos millones con cero centavos."},
        // Teens, "veinti" joined to its unit, tens with "y", and the cents' own words.
        CasoLetras{1611, "pesos dieciseis con once centavos."},
        CasoLetras{2219, "pesos veintidos con diecinueve centavos."},
        CasoLetras{2000, "pesos veinte con cero centavos."},
        CasoLetras{1000, "pesos diez con cero centavos."},
        CasoLetras{71520, "pesos setecientos quince con veinte centavos."},
        CasoLetras{200100000000, "pesos dos mil un millones con cero centavos."},
        CasoLetras{99999999999999, "pesos novecientos noventa y nueve mil novecientos noventa y nueve millones "
                                   "novecientos noventa y nueve mil novecientos noventa y nueve con noventa y "
                                   "nueve centavos."}));

TEST(ImporteEnLetras, LosDecimalesDeMasSeRedondeanAlCentavo) {
    // Half a cent goes to the even cent; the integer part follows the rounded cents.
    EXPECT_EQ(ImporteEnLetras(Moneda::DesdeDiezmilesimos(150)), "cero con dos centavos.");
    // 0.9999 is 99.99 cents, which rounds to 100. Taking the integer part before rounding would
    // leave zero pesos with 100 cents.
    EXPECT_EQ(ImporteEnLetras(Moneda::DesdeDiezmilesimos(9999)), "pesos un con cero centavos.");
}

TEST(ImporteEnLetras, FueraDeRangoEsUnError) {
    EXPECT_THROW(ImporteEnLetras(Pesos(-100)), tpx::ErrorTpx);
    // This is 10^12 pesos, one cent above the last case of the table, so the two together fix the
    // upper limit.
    EXPECT_THROW(ImporteEnLetras(Pesos(100000000000000)), tpx::ErrorTpx);
}

}  // namespace
