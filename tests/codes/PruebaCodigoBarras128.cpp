#include <gtest/gtest.h>

#include <vector>

#include "codes/CodigoBarras128.h"
#include "common/Error.h"
#include "common/Formato.h"

namespace {

using tpx::CodigoBarras128;
using tpx::ValoresCode128;

// The font text as the character codes it is made of (UTF-8 decoded to code points).
std::vector<int> Codigos(const std::string& utf8) {
    std::vector<int> c;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            c.push_back(b);
            i += 1;
        } else {
            c.push_back(((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            i += 2;
        }
    }
    return c;
}

struct CasoBarra {
    const char* Digitos;
    std::vector<int> CodigosFuente;
};

class CodigoBarras128Ejemplos : public ::testing::TestWithParam<CasoBarra> {};

TEST_P(CodigoBarras128Ejemplos, DaLosCodigosDeLaFuente) {
    const auto& caso = GetParam();
    const std::string texto = CodigoBarras128(caso.Digitos);
    EXPECT_EQ(Codigos(texto), caso.CodigosFuente);

    // Decoding gives start C, the pairs, the check value and stop; the check value is the
    // weighted sum modulo 103.
    const std::vector<int> valores = ValoresCode128(texto);
    ASSERT_GE(valores.size(), 3u);
    EXPECT_EQ(valores.front(), 105);
    EXPECT_EQ(valores.back(), 106);
    int suma = 105;
    for (std::size_t i = 1; i + 2 < valores.size(); ++i) suma += static_cast<int>(i) * valores[i];
    EXPECT_EQ(valores[valores.size() - 2], suma % 103);
}

INSTANTIATE_TEST_SUITE_P(
    Lineas, CodigoBarras128Ejemplos,
    ::testing::Values(
        CasoBarra{"12345", {125, 45, 67, 83, 59, 126}},
        CasoBarra{"9599", {125, 166, 170, 122, 126}},
        CasoBarra{"98", {125, 169, 176, 126}},
        CasoBarra{"0106", {125, 34, 39, 48, 126}},  // a double and a single quote, unquoted
        CasoBarra{"404201234567892001030000001234520010315000123",
                  {125, 73, 75, 34, 56, 78, 100, 122, 53, 34, 36, 33, 33,
                   33, 45, 67, 85, 33, 43, 64, 83, 33, 45, 63, 65, 126}}));

TEST(CodigoBarras128, LosCodigosAltosVanComoUtf8) {
    EXPECT_EQ(CodigoBarras128("98"), "}\xC2\xA9\xC2\xB0~");
    EXPECT_EQ(ValoresCode128("}\xC2\xA9\xC2\xB0~"), (std::vector<int>{105, 98, 100, 106}));
}

TEST(CodigoBarras128, LoQueNoEsNumeroDaTextoVacio) {
    EXPECT_EQ(CodigoBarras128(""), "");
    EXPECT_EQ(CodigoBarras128("-1234"), "");
    EXPECT_EQ(CodigoBarras128("12a4"), "");
    EXPECT_EQ(CodigoBarras128("12 4"), "");
    EXPECT_TRUE(ValoresCode128("").empty());
}

TEST(CodigoBarras128, ValorCaracter128PorTramo) {
    EXPECT_EQ(tpx::ValorCaracter128(0), 33);
    EXPECT_EQ(tpx::ValorCaracter128(89), 33);
    EXPECT_EQ(tpx::ValorCaracter128(90), 71);
    EXPECT_EQ(tpx::ValorCaracter128(99), 71);
    EXPECT_EQ(tpx::ValorCaracter128(100), 76);
    EXPECT_EQ(tpx::ValorCaracter128(102), 76);
}

TEST(CodigoBarras128, TextoAjenoALaFuenteEsUnError) {
    EXPECT_THROW(ValoresCode128("}{~"), tpx::ErrorTpx);            // 123 is not a font character
    EXPECT_THROW(ValoresCode128("}\xC2\xAB~"), tpx::ErrorTpx);     // 171 neither
    EXPECT_THROW(ValoresCode128("}\xC2"), tpx::ErrorTpx);          // cut UTF-8
}

TEST(LineaPago, EjemploCompleto) {
    const std::string linea = tpx::LineaPago("20123456789", tpx::Fecha{2001, 3, 15}, 3,
                                             tpx::Moneda::DesdeDiezmilesimos(1234500), 123);
    EXPECT_EQ(linea, "404201234567892001030000001234520010315000123");
    EXPECT_EQ(linea.size(), 45u);
    EXPECT_EQ(tpx::LargoUtf8(CodigoBarras128(linea)), 26u);
}

struct CasoTotal {
    std::int64_t Diezmilesimos;
    const char* Campo;
};

class LineaPagoTotal : public ::testing::TestWithParam<CasoTotal> {};

TEST_P(LineaPagoTotal, TotalEnCentavosEnSuLugar) {
    const std::string linea = tpx::LineaPago("20123456789", tpx::Fecha{2001, 3, 15}, 3,
                                             tpx::Moneda::DesdeDiezmilesimos(GetParam().Diezmilesimos), 123);
    EXPECT_EQ(linea.substr(20, std::string(GetParam().Campo).size()), GetParam().Campo);
}

INSTANTIATE_TEST_SUITE_P(Totales, LineaPagoTotal,
                         ::testing::Values(CasoTotal{2900, "00000000029"}, CasoTotal{1625000, "00000016250"},
                                           CasoTotal{0, "00000000000"},
                                           CasoTotal{10000000000000000, "100000000000000"}));

TEST(LineaPago, CuotaDeTresCifrasCorreLosCampos) {
    const std::string linea = tpx::LineaPago("20123456789", tpx::Fecha{2001, 3, 15}, 100,
                                             tpx::Moneda::DesdeDiezmilesimos(1234500), 123);
    EXPECT_EQ(linea, "4042012345678920011000000001234520010315000123");
    EXPECT_EQ(linea.size(), 46u);
    // Even length: no "0" appended, 23 pairs.
    EXPECT_EQ(ValoresCode128(CodigoBarras128(linea)).size(), 26u);
}

TEST(LineaPago, TotalNegativoDejaLaBarraVacia) {
    const std::string linea = tpx::LineaPago("20123456789", tpx::Fecha{2001, 3, 15}, 3,
                                             tpx::Moneda::DesdeDiezmilesimos(-1234500), 123);
    EXPECT_NE(linea.find('-'), std::string::npos);
    EXPECT_EQ(CodigoBarras128(linea), "");
}

}  // namespace
