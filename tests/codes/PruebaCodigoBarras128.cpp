/*
 * Checks the Code 128 code in both directions: digits become the text of a barcode font, and that
 * text becomes symbol values again, with the check value recomputed here instead of taken from the
 * encoder. Good text, as UTF-8 or as single bytes, must give start, pairs, check value and stop,
 * while damaged text must raise ErrorTpx with an exact message. The last tests build payment lines
 * and pass some of them through the encoder, which ties the field widths to the length of the
 * bars.
 */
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
            // Two-byte sequences are enough because the highest code in the font is 178. C2 A9
            // gives (2 << 6) | 41 = 169, the code expected for the pair 98.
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
    // ASSERT ends the test here, because front(), back() and size() - 2 below need a filled
    // vector.
    ASSERT_GE(valores.size(), 3u);
    EXPECT_EQ(valores.front(), 105);
    EXPECT_EQ(valores.back(), 106);
    int suma = 105;
    // Each pair weighs its position counted from 1, and the bound i + 2 leaves out the check value
    // and the stop. For 12345 the sum is 105 + 1*12 + 2*34 + 3*50 = 335, and 335 % 103 = 26.
    for (std::size_t i = 1; i + 2 < valores.size(); ++i) suma += static_cast<int>(i) * valores[i];
    EXPECT_EQ(valores[valores.size() - 2], suma % 103);
}

// An odd count of digits gets its "0" at the end, not in front: 12345 is encoded as 12 34 50.
// Pairs up to 89 are written as pair + 33 and the rest as pair + 71, so 95 gives 166. The check
// value uses the same table: for 98 it is (105 + 98) % 103 = 100, written as 100 + 76 = 176.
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

// Empty input or a character that is not a digit gives an empty text instead of an exception. An
// empty text in turn decodes to no values, so a coupon without bars is not an error in either
// direction.
TEST(CodigoBarras128, LoQueNoEsNumeroDaTextoVacio) {
    EXPECT_EQ(CodigoBarras128(""), "");
    EXPECT_EQ(CodigoBarras128("-1234"), "");
    EXPECT_EQ(CodigoBarras128("12a4"), "");
    EXPECT_EQ(CodigoBarras128("12 4"), "");
    EXPECT_TRUE(ValoresCode128("").empty());
}

// The result is the offset to add to a value, not the character itself. The limits of the ranges
// are tested because a limit moved by one would print a wrong character for the values beside it.
// Values 100 to 102 arise here only as check values: a remainder of 103 can reach 102, a pair
// stops at 99.
TEST(CodigoBarras128, ValorCaracter128PorTramo) {
    EXPECT_EQ(tpx::ValorCaracter128(0), 33);
    EXPECT_EQ(tpx::ValorCaracter128(89), 33);
    EXPECT_EQ(tpx::ValorCaracter128(90), 71);
    EXPECT_EQ(tpx::ValorCaracter128(99), 71);
    EXPECT_EQ(tpx::ValorCaracter128(100), 76);
    EXPECT_EQ(tpx::ValorCaracter128(102), 76);
}

// The font text as the coupon row may hold it: single-byte codes read like the UTF-8 text.
TEST(ValoresCode128, TextoYBytesDanLosMismosValores) {
    const std::vector<int> esperados{105, 98, 100, 106};
    EXPECT_EQ(ValoresCode128(tpx::Valor(tpx::Bytes{125, 169, 176, 126})), esperados);  // "98", as UTF-8 above
    // A null value and an empty byte string both mean that there are no bars.
    EXPECT_TRUE(ValoresCode128(tpx::Valor()).empty());
    EXPECT_TRUE(ValoresCode128(tpx::Valor(tpx::Bytes{})).empty());
    EXPECT_EQ(ValoresCode128("\xEF\xBB\xBF}\xC2\xA9\xC2\xB0~"), esperados);  // a byte order mark in front
    EXPECT_EQ(tpx::DigitosCode128(esperados), "98");
}

// Every pair 00 to 99 written by the encoder reads back as itself: writing and reading go
// through one table of the font.
TEST(ValoresCode128, CadaParIdaYVuelta) {
    std::string digitos;
    for (int par = 0; par < 100; ++par) digitos += tpx::Formato(static_cast<std::int64_t>(par), "00");
    const auto valores = ValoresCode128(CodigoBarras128(digitos));
    // The 200 digits are an even count, so no "0" is added: 100 pairs plus start, check value and
    // stop make 103 values. Pair n therefore sits at index n + 1.
    ASSERT_EQ(valores.size(), 103u);
    EXPECT_EQ(tpx::DigitosCode128(valores), digitos);
    for (int par = 0; par < 100; ++par) EXPECT_EQ(valores[static_cast<std::size_t>(par) + 1], par);
}

// The characters of the font, exactly: a single character in the table is refused only for
// the missing start and stop, any other for the character itself.
TEST(ValoresCode128, SoloLosCaracteresDeLaFuente) {
    // The range runs past 178 to cover the gaps between the font's stretches and the codes beyond
    // them. All codes stay below 0x800, so two UTF-8 bytes are enough.
    for (int codigo = 0; codigo < 300; ++codigo) {
        const bool deLaFuente = (codigo >= 33 && codigo <= 122) || codigo == 125 || codigo == 126 ||
                                (codigo >= 161 && codigo <= 170) || (codigo >= 176 && codigo <= 178);
        const char32_t c = static_cast<char32_t>(codigo);
        std::string utf8;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        try {
            ValoresCode128(utf8);
            ADD_FAILURE() << "código " << codigo << " aceptado solo";
        } catch (const tpx::ErrorTpx& e) {
            const std::string ajeno = "código " + std::to_string(codigo) + ", posición 1";
            // Both kinds of refusal throw the same type, so only the message tells them apart. The
            // text with code and position must be missing for a character of the font and present
            // for any other.
            EXPECT_EQ(std::string(e.what()).find(ajeno) == std::string::npos, deLaFuente) << e.what();
        }
    }
}

struct CasoFuenteMala {
    const char* Nombre;
    tpx::Valor Texto;
    const char* Mensaje;
};

// GoogleTest finds this overload through the namespace of the argument and prints the case name
// when a test fails, instead of the bytes of the struct.
void PrintTo(const CasoFuenteMala& c, std::ostream* os) { *os << c.Nombre; }

class FuenteMala : public ::testing::TestWithParam<CasoFuenteMala> {};

TEST_P(FuenteMala, NoDaValoresYDiceQuePasa) {
    try {
        const auto valores = ValoresCode128(GetParam().Texto);
        ADD_FAILURE() << "se leyeron " << valores.size() << " valores";
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_STREQ(e.what(), GetParam().Mensaje);
    }
}

// A bare "}~" gets this message too: both marks are there, but nothing lies between them.
constexpr const char* SinInicioOParada = "El código de barras del cupón debe empezar con \"}\" y terminar con \"~\".";
constexpr const char* ControlMalo = "El dígito de control del código de barras del cupón no corresponde a sus dígitos.";

// Characters are checked before start and stop: the cut "}\xC2" also lacks its stop, yet the
// message names code 65533, the replacement for invalid UTF-8. Raw bytes are read one code per
// byte, so C2 is reported as 194. Code 176 stands for value 100, which is valid as a check value
// but not as a pair. Swapping 95 and 99 leaves valid pairs, but the sum becomes 105 + 99 + 2*95 =
// 394, remainder 85 instead of 89.
INSTANTIATE_TEST_SUITE_P(
    Casos, FuenteMala,
    ::testing::Values(
        CasoFuenteMala{"LlaveAbierta", "}{~",
                       "El código de barras del cupón tiene un carácter que la fuente Code 128 no admite "
                       "(código 123, posición 2)."},
        CasoFuenteMala{"CodigoEntreTramos", "}\xC2\xAB~",
                       "El código de barras del cupón tiene un carácter que la fuente Code 128 no admite "
                       "(código 171, posición 2)."},
        CasoFuenteMala{"Euro", "}\xE2\x82\xAC~",
                       "El código de barras del cupón tiene un carácter que la fuente Code 128 no admite "
                       "(código 8364, posición 2)."},
        CasoFuenteMala{"Utf8Cortado", "}\xC2",
                       "El código de barras del cupón tiene un carácter que la fuente Code 128 no admite "
                       "(código 65533, posición 2)."},
        CasoFuenteMala{"ByteSueltoComoTexto", "}\xA9~",
                       "El código de barras del cupón tiene un carácter que la fuente Code 128 no admite "
                       "(código 65533, posición 2)."},
        CasoFuenteMala{"MarcaDeOrdenEnMedio", "}\xEF\xBB\xBF\xC2\xA9\xC2\xB0~",
                       "El código de barras del cupón tiene un carácter que la fuente Code 128 no admite "
                       "(código 65279, posición 2)."},
        CasoFuenteMala{"Utf8EnBytes", tpx::Valor(tpx::Bytes{125, 0xC2, 0xA9, 126}),
                       "El código de barras del cupón tiene un carácter que la fuente Code 128 no admite "
                       "(código 194, posición 2)."},
        CasoFuenteMala{"SinParada", "}\xC2\xA6\xC2\xAAz", SinInicioOParada},
        CasoFuenteMala{"SinInicio", "\xC2\xA6\xC2\xAAz~", SinInicioOParada},
        CasoFuenteMala{"SoloInicioYParada", "}~", SinInicioOParada},
        CasoFuenteMala{"ParadaEnMedio", "}~A~", "El código de barras del cupón tiene un carácter fuera del juego C "
                                                "en la posición 2."},
        CasoFuenteMala{"InicioEnMedio", "}E}\xC2\xB0~", "El código de barras del cupón tiene un carácter fuera del "
                                                        "juego C en la posición 3."},
        CasoFuenteMala{"ParMayorQue99", "}\xC2\xB0\xC2\xB0~", "El código de barras del cupón tiene un carácter "
                                                              "fuera del juego C en la posición 2."},
        CasoFuenteMala{"ControlEquivocado", "}\xC2\xA6\xC2\xAAy~", ControlMalo},
        CasoFuenteMala{"DigitosCambiados", "}\xC2\xAA\xC2\xA6z~", ControlMalo}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// The fields are 404, the 11 CUIT digits, the year, the installment, the total in cents, the date
// and the last number: 3 + 11 + 4 + 2 + 11 + 8 + 6 = 45 digits. The added "0" makes 23 pairs, and
// start, check value and stop bring the text to 26 characters.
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
    // The total starts at 20, after 3 + 11 + 4 + 2 digits. Comparing as many characters as the
    // case expects shows that 11 is a minimum width: the largest case is 10^14 cents, 15 digits,
    // and none is cut off.
    EXPECT_EQ(linea.substr(20, std::string(GetParam().Campo).size()), GetParam().Campo);
}

INSTANTIATE_TEST_SUITE_P(Totales, LineaPagoTotal,
                         ::testing::Values(CasoTotal{2900, "00000000029"}, CasoTotal{1625000, "00000016250"},
                                           CasoTotal{0, "00000000000"},
                                           CasoTotal{10000000000000000, "100000000000000"}));

// Two digits are also a minimum for the installment: 100 is written whole and moves the total and
// all that follows one place to the right.
TEST(LineaPago, CuotaDeTresCifrasCorreLosCampos) {
    const std::string linea = tpx::LineaPago("20123456789", tpx::Fecha{2001, 3, 15}, 100,
                                             tpx::Moneda::DesdeDiezmilesimos(1234500), 123);
    EXPECT_EQ(linea, "4042012345678920011000000001234520010315000123");
    EXPECT_EQ(linea.size(), 46u);
    // Even length: no "0" appended, 23 pairs.
    EXPECT_EQ(ValoresCode128(CodigoBarras128(linea)).size(), 26u);
}

// Neither function refuses a negative total. The minus sign stays in the line, and the encoder
// then returns an empty text because it takes digits only.
TEST(LineaPago, TotalNegativoDejaLaBarraVacia) {
    const std::string linea = tpx::LineaPago("20123456789", tpx::Fecha{2001, 3, 15}, 3,
                                             tpx::Moneda::DesdeDiezmilesimos(-1234500), 123);
    EXPECT_NE(linea.find('-'), std::string::npos);
    EXPECT_EQ(CodigoBarras128(linea), "");
}

}  // namespace
