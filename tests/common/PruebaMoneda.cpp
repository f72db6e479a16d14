/*
 * Tests of Moneda, an amount counted in 64-bit ten-thousandths, and of RedondeoDoble, which rounds
 * a double to a number of decimals. Both send ties to the even neighbour, judging the tie on the
 * exact binary value and not on the decimal literal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/Error.h"
#include "common/Moneda.h"

using tpx::Moneda;

struct CasoDouble {
    double entrada;
    std::int64_t diezmilesimos;
};

class MonedaDesdeDouble : public ::testing::TestWithParam<CasoDouble> {};

TEST_P(MonedaDesdeDouble, RedondeaAlDiezmilesimoConEmpateAPar) {
    EXPECT_EQ(Moneda::DesdeDouble(GetParam().entrada).Diezmilesimos(), GetParam().diezmilesimos);
}

// 3/32 is 937.5 ten-thousandths and goes up to 938, while 1/32 is 312.5 and goes down to 312. The
// sum 0.1 + 0.2 is slightly above 0.3 in binary and still gives 3000.
INSTANTIATE_TEST_SUITE_P(Casos, MonedaDesdeDouble, ::testing::Values(
    CasoDouble{0.0, 0}, CasoDouble{1.0, 10000}, CasoDouble{0.29, 2900}, CasoDouble{0.57, 5700},
    CasoDouble{1.15, 11500}, CasoDouble{0.1 + 0.2, 3000}, CasoDouble{-12.34, -123400},
    // exact binary halves of a ten-thousandth (1/32 = 0.03125): ties go to the even neighbour
    CasoDouble{1.0 / 32, 312}, CasoDouble{3.0 / 32, 938}, CasoDouble{-1.0 / 32, -312},
    // not a tie in binary: 0.00015 is stored a little below 1.5 ten-thousandths
    CasoDouble{0.00015, 1},
    CasoDouble{333.33333333, 3333333}, CasoDouble{162.5, 1625000}));

TEST(Moneda, DesbordaEnLugarDeDarLaVuelta) {
    Moneda max = Moneda::DesdeDiezmilesimos(std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(max + Moneda::DesdeDiezmilesimos(1), tpx::ErrorDesbordamiento);
    EXPECT_THROW(max.Por(2), tpx::ErrorDesbordamiento);
    EXPECT_THROW(max * Moneda::DesdeEntero(2), tpx::ErrorDesbordamiento);
    // The limit is about 9.22e18 ten-thousandths: 1e16 would need 1e20 and throws, while 9.2e14
    // below needs 9.2e18 and just fits.
    EXPECT_THROW(Moneda::DesdeDouble(1e16), tpx::ErrorDesbordamiento);
    EXPECT_THROW(Moneda::DesdeDouble(std::numeric_limits<double>::quiet_NaN()), tpx::ErrorDesbordamiento);
    EXPECT_NO_THROW(Moneda::DesdeDouble(9.2e14));
}

TEST(Moneda, SumaExactaYCentavos) {
    Moneda a = Moneda::DesdeDouble(0.10), b = Moneda::DesdeDouble(0.20);
    EXPECT_EQ((a + b).Diezmilesimos(), 3000);
    // In doubles 0.29 * 100 is 28.999999999999996, so truncating it would lose a cent.
    EXPECT_EQ(Moneda::DesdeDouble(0.29).CentavosEnteros(), 29);
    EXPECT_EQ(Moneda::DesdeDouble(162.50).CentavosEnteros(), 16250);
    EXPECT_EQ(Moneda::DesdeDiezmilesimos(50).CentavosEnteros(), 0);   // 0.005 -> 0 (even)
    EXPECT_EQ(Moneda::DesdeDiezmilesimos(150).CentavosEnteros(), 2);  // 0.015 -> 2 (even)
    // Both factors carry the scale, so one must be divided out: 15000 * 20000 / 10000 = 30000.
    EXPECT_EQ((Moneda::DesdeDouble(1.5) * Moneda::DesdeDouble(2.0)).Diezmilesimos(), 30000);
    EXPECT_EQ(Moneda::DesdeDouble(-1.5).Texto(), "-1.5000");
    EXPECT_DOUBLE_EQ(Moneda::DesdeDouble(123.45).ADouble(), 123.45);
}

struct CasoRedondeo {
    double entrada;
    int decimales;
    double esperado;
};

class RedondeoDoble : public ::testing::TestWithParam<CasoRedondeo> {};

TEST_P(RedondeoDoble, EmpateAParSobreElValorBinarioExacto) {
    // Exact equality on purpose: the result must be the very double that the expected literal
    // denotes, with no tolerance.
    EXPECT_EQ(tpx::RedondeoDoble(GetParam().entrada, GetParam().decimales), GetParam().esperado);
}

INSTANTIATE_TEST_SUITE_P(Casos, RedondeoDoble, ::testing::Values(
    CasoRedondeo{33.333333333333336, 4, 33.3333}, CasoRedondeo{333.333, 2, 333.33},
    CasoRedondeo{2.5, 0, 2.0}, CasoRedondeo{3.5, 0, 4.0}, CasoRedondeo{-2.5, 0, -2.0},
    CasoRedondeo{0.125, 2, 0.12},   // 0.125 is exact in binary: a true half, to even
    CasoRedondeo{0.375, 2, 0.38},
    CasoRedondeo{1.005, 2, 1.0},    // 1.005 is 1.00499999999999989... in binary
    CasoRedondeo{28.999999999999996, 0, 29.0}));
