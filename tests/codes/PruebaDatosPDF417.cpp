/*
 * Checks the text block that ComponerDatosPDF417 builds from a coupon's data. The tests start from
 * one worked entry, change the fields they are about and compare the block whole or by position.
 * The expected layout is 34 characters of header, 30 of name and 15 amounts of 11 digits in cents,
 * 229 in all, so a change in one width moves every position after it.
 */
#include <gtest/gtest.h>

#include "codes/DatosPDF417.h"
#include "common/Formato.h"

namespace {

using tpx::ComponerDatosPDF417;
using tpx::EntradaPDF417;
using tpx::Moneda;

const std::string Cero11 = "00000000000";

// The worked coupon: 20123456789, due 15/03/2001, installment 3, presentation 123, GOMEZ ANA,
// items 100.00 and 20.50, interest 12.50, total 133.00; items as doubles (law 4798).
EntradaPDF417 EntradaEjemplo() {
    EntradaPDF417 e;
    e.CuitDigitos = "20123456789";
    e.Vencimiento = tpx::Fecha{2001, 3, 15};
    e.Cuota = 3;
    e.Presentacion = 123;
    e.ApyNom = tpx::Valor("GOMEZ ANA");
    for (auto& r : e.Rubros) r = 0.0;
    e.Rubros[0] = 100.0;
    e.Rubros[1] = 20.5;
    e.InteresAplicado = 12.5;
    e.TotalPagarDoble = 133.0;
    return e;
}

std::string BloqueEsperadoEjemplo() {
    std::string b = "4042012345678920010300012320010315";
    b += "GOMEZ ANA" + std::string(21, ' ');
    b += "00000010000";
    b += "00000002050";
    // These zeros complete eleven items, which puts the interest at 64 + 11*11 = 185 and the
    // total, after two more zero fields, at 218.
    for (int i = 0; i < 9; ++i) b += Cero11;
    b += "00000001250" + Cero11 + Cero11 + "00000013300";
    return b;
}

TEST(DatosPDF417, EjemploCompleto) {
    const std::string datos = ComponerDatosPDF417(EntradaEjemplo());
    EXPECT_EQ(datos, BloqueEsperadoEjemplo());
    EXPECT_EQ(datos.size(), 229u);
}

TEST(DatosPDF417, RubrosEnMonedaDanElMismoBloque) {
    EntradaPDF417 e = EntradaEjemplo();
    // Items may hold a double or a Moneda, and the block must not depend on which.
    for (auto& r : e.Rubros) r = Moneda{};
    e.Rubros[0] = Moneda::DesdeEntero(100);
    e.Rubros[1] = Moneda::DesdeDiezmilesimos(205000);
    EXPECT_EQ(ComponerDatosPDF417(e), BloqueEsperadoEjemplo());
}

struct CasoNombre {
    tpx::Valor Nombre;
    const char* Campo;  // the 30 characters expected in positions 35 to 64
};

class DatosPDF417Nombre : public ::testing::TestWithParam<CasoNombre> {};

TEST_P(DatosPDF417Nombre, SiempreTreintaCaracteres) {
    EntradaPDF417 e = EntradaEjemplo();
    e.ApyNom = GetParam().Nombre;
    const std::string datos = ComponerDatosPDF417(e);
    EXPECT_EQ(tpx::LargoUtf8(datos), 229u);
    const std::string campo = GetParam().Campo;
    // The name is cut and padded by characters, but substr counts bytes. An Ñ takes two, so the 30
    // characters of the second case are 32 bytes and item 1 starts at 66 instead of 64;
    // campo.size() accounts for that.
    EXPECT_EQ(datos.substr(34, campo.size()), campo);
    EXPECT_EQ(datos.substr(34 + campo.size(), 11), "00000010000");  // item 1 follows right after
}

// The literal is split after \x91 because the A that follows would be read as one more hexadecimal
// digit.
INSTANTIATE_TEST_SUITE_P(
    Nombres, DatosPDF417Nombre,
    ::testing::Values(
        CasoNombre{tpx::Valor("RODRIGUEZ DE LA FUENTE MARIA CRISTINA"), "RODRIGUEZ DE LA FUENTE MARIA C"},
        CasoNombre{tpx::Valor("MU\xC3\x91OZ PE\xC3\x91" "A JOSEFINA ALEJANDRA NUNEZ"),
                   "MU\xC3\x91OZ PE\xC3\x91" "A JOSEFINA ALEJANDRA "},
        CasoNombre{tpx::Valor("MU\xC3\x91OZ"), "MU\xC3\x91OZ                         "},
        CasoNombre{tpx::Valor(), "                              "}));

TEST(DatosPDF417, CuotaDeTresCifrasAlarga) {
    EntradaPDF417 e = EntradaEjemplo();
    e.Cuota = 100;
    const std::string datos = ComponerDatosPDF417(e);
    EXPECT_EQ(datos.size(), 230u);
    EXPECT_EQ(datos.substr(0, 35), "40420123456789200110000012320010315");
    // The longer installment moves the total from 218 to 219.
    EXPECT_EQ(datos.substr(219), "00000013300");
}

TEST(DatosPDF417, DoblesJustoBajoElCentavoDanSuCentavoExacto) {
    EntradaPDF417 e = EntradaEjemplo();
    e.Rubros[0] = 0.29;
    e.Rubros[1] = 0.57;
    e.Rubros[2] = 1.15;
    e.InteresAplicado = 0.29;
    e.TotalPagarDoble = 1.15;
    // Guards the premise of the test: if the product were not below 29, cutting off its decimals
    // would also give 29 cents and the case would prove nothing.
    ASSERT_LT(0.29 * 100.0, 29.0);  // the product itself lies below the cent
    const std::string datos = ComponerDatosPDF417(e);
    EXPECT_EQ(datos.substr(64, 33), "000000000290000000005700000000115");
    EXPECT_EQ(datos.substr(185, 11), "00000000029");
    EXPECT_EQ(datos.substr(218, 11), "00000000115");
}

}  // namespace
