/*
 * Table tests of Formato, which writes a value as text following a pattern, and of the ISO text of
 * a Fecha. Each CasoFormato row goes through the one TEST_P, and the comparison is exact, padding
 * included. The rows also fix what happens when a value does not fit: a number keeps all its
 * digits, while a text is cut to the width of the pattern.
 */
#include <gtest/gtest.h>

#include "common/Formato.h"

using tpx::Fecha;
using tpx::Formato;
using tpx::Moneda;
using tpx::Valor;

struct CasoFormato {
    Valor valor;
    const char* patron;
    const char* esperado;
};

class FormatoPatron : public ::testing::TestWithParam<CasoFormato> {};

TEST_P(FormatoPatron, DaElTextoEsperado) {
    EXPECT_EQ(Formato(GetParam().valor, GetParam().patron), GetParam().esperado);
}

// A 0 prints a digit even when it is a leading zero, a # only when the number reaches it. Digits
// fill the pattern from the right, so 123 in 00-00000000-0 ends as 12-3 after the zeros. Text
// width is counted in characters: the long name keeps 30 of them, although its accented letters
// take two bytes each in UTF-8.
INSTANTIATE_TEST_SUITE_P(Casos, FormatoPatron, ::testing::Values(
    // identifications
    CasoFormato{Valor(std::int64_t{20123456789}), "00-00000000-0", "20-12345678-9"},
    CasoFormato{Valor(123), "00-00000000-0", "00-00000012-3"},
    CasoFormato{Valor(123), "00000000000", "00000000123"},
    CasoFormato{Valor(20123456789.0), "00000000000", "20123456789"},
    CasoFormato{Valor(std::int64_t{123456789012}), "00000000000", "123456789012"},  // never cut
    // amounts
    CasoFormato{Valor(0.0), "########0.00", "0.00"},
    CasoFormato{Valor(1234.5), "########0.00", "1234.50"},
    CasoFormato{Valor(333.3349), "########0.00", "333.33"},
    CasoFormato{Valor(1234567890123.0), "########0.00", "1234567890123.00"},
    CasoFormato{Valor(-5.5), "########0.00", "-5.50"},
    CasoFormato{Valor(28.999999999999996), "00000000000", "00000000029"},
    CasoFormato{Valor(162.5), "000000000000.00", "000000000162.50"},
    // whole numbers without leading zeros
    CasoFormato{Valor(123), "###########0", "123"},
    CasoFormato{Valor(0), "###########0", "0"},
    CasoFormato{Valor(3500), "######0", "3500"},
    CasoFormato{Valor(5), "00", "05"},
    CasoFormato{Valor(100), "00", "100"},
    // dates
    CasoFormato{Valor(Fecha{2001, 3, 15}), "yyyymmdd", "20010315"},
    CasoFormato{Valor(Fecha{2001, 3, 5}), "dd/mm/yyyy", "05/03/2001"},
    CasoFormato{Valor(Fecha{2001, 3, 5}), "0000", "2001"},
    // texts
    CasoFormato{Valor("GOMEZ ANA"), "!@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@", "GOMEZ ANA                     "},
    CasoFormato{Valor("MUÑOZ Ñandú, JOSÉ MARÍA DE LOS ÁNGELES"), "!@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@",
                "MUÑOZ Ñandú, JOSÉ MARÍA DE LOS"},
    // null formats to the empty text, whatever the pattern
    CasoFormato{Valor(), "########0.00", ""},
    CasoFormato{Valor(), "dd/mm/yyyy", ""},
    CasoFormato{Valor(), "!@@@", ""}));

// 1250 ten-thousandths is 0.1250, a true half between 0.12 and 0.13, and goes to the even 12; 1350
// lies between 13 and 14 and goes to 14.
TEST(Formato, MonedaExactaConEmpateAPar) {
    EXPECT_EQ(Formato(Moneda::DesdeDiezmilesimos(1250), "########0.00"), "0.12");
    EXPECT_EQ(Formato(Moneda::DesdeDiezmilesimos(1350), "########0.00"), "0.14");
    EXPECT_EQ(Formato(Moneda::DesdeDouble(162.5), "########0.00"), "162.50");
    EXPECT_EQ(Formato(Moneda::DesdeDouble(999999999999.99), "000000000000.00"), "999999999999.99");
}

// The ISO text of a date, the form the dBASE module hands dates to the engine in: four-digit year,
// two-digit month and day, and the printf form outside the usual range.
TEST(Fecha, TextoIso) {
    // Nothing is validated, and widths are minimums that count the sign: year -1 gives -001, month
    // 100 keeps three digits, and day -2 already fills its two places, hence the double hyphen.
    const struct {
        Fecha fecha;
        const char* esperado;
    } casos[] = {
        {{2024, 2, 29}, "2024-02-29"}, {{0, 1, 1}, "0000-01-01"},     {{9999, 12, 31}, "9999-12-31"},
        {{987, 5, 7}, "0987-05-07"},   {{2024, 0, 0}, "2024-00-00"},   {{10000, 1, 1}, "10000-01-01"},
        {{-1, 1, 1}, "-001-01-01"},    {{2024, 100, 5}, "2024-100-05"}, {{2024, 3, -2}, "2024-03--2"},
    };
    for (const auto& c : casos) EXPECT_EQ(c.fecha.Iso(), c.esperado);
}
