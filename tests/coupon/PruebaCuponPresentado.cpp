// A coupon brought to the counter: its payment line and PDF417 block read back (and refused when
// they are no coupon of the program), then compared with the register and with what the coupon
// run builds today from the law's files.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "Moratoria.h"
#include "codes/CodigoBarras128.h"
#include "common/CodigoPagina.h"
#include "coupon/CuponPresentado.h"
#include "db/Historial.h"
#include "ley/PerfilLey.h"
#include "soporte/LeyesPrueba.h"

using namespace tpx;

namespace {

const std::vector<prueba::Detalle> Detalle150{{"IIB", 100}, {"SEL", 50}};
const std::vector<prueba::Tributo> Tributos{{"IIB", "1", Valor(1)}, {"SEL", "1", Valor(2)}};

prueba::Plan PlanDePrueba() {
    prueba::Plan p;
    p.Presentacion = 100101;
    p.DeudTotal = 150;
    p.ImpCtaSin = 150;
    p.Interes = 12.50;
    p.Vencimiento = Valor(Fecha{2024, 5, 10});
    return p;
}

struct Impreso {
    std::string Linea, Bloque;
};

// A copy as the coupon run makes it on day `hoy`, with its row on the register.
Impreso Imprimo(prueba::Moratoria& m, bool conInteres, Fecha hoy) {
    SolicitudCupon s = m.Solicitud(conInteres, hoy);
    ValoresCupon v;
    ArmoCuponEnMemoria(s, v, {"P/T.P.X."}, [](const DatosInforme&) {});
    AnotoCopias(m.Base(), {CopiaEmitida{.Momento = 1715000000,
                                        .Usuario = "ana",
                                        .Maquina = "caja1",
                                        .Ley = s.Perfil.NumeroLey,
                                        .Presentacion = s.Presentacion,
                                        .Cuota = s.Cuota,
                                        .Copia = "P/T.P.X.",
                                        .Via = ViaCopia::Cupon,
                                        .Impresora = "Caja_1",
                                        .Trabajo = 7,
                                        .Archivo = {},
                                        .Total = v.TotalPagar,
                                        .Vencimiento = v.Vencimiento,
                                        .CondicionInteres = v.CondicionInteres,
                                        .LineaPago = v.LineaPago,
                                        .Identificador = {},
                                        .Llegada = 0}});
    return {v.LineaPago, v.DatosPDF417};
}

VerificacionCupon Verifico(prueba::Moratoria& m, const PerfilLey& perfil, const std::vector<CuponLeido>& lecturas,
                           Fecha hoy, bool conInteres = true) {
    return VerificoCuponPresentado(
        PedidoVerificacion{.Base = m.Base(), .Leyes = {&perfil}, .Hoy = hoy, .ConInteres = conInteres}, lecturas);
}

std::string Cambios(const VerificacionCupon& v) {
    std::string t;
    for (const auto& c : v.Cambios) t += c + "; ";
    return t;
}

bool Contiene(const VerificacionCupon& v, const std::string& parte) { return Cambios(v).find(parte) != std::string::npos; }

}  // namespace

// The fields of a line: the plain 45 digits, the same with the bar code's trailing "0" as a
// reader types it, an installment of three digits and a plan of seven (46 digits each).
TEST(LineaPagoPresentada, CamposDeCadaForma) {
    struct Caso {
        std::string Digitos;
        std::int64_t Cuota, Presentacion, Total;
    };
    const std::string cuit = "20123456789";
    const Caso casos[] = {
        {"404201234567892001030000001234520010315000123", 3, 123, 12345},
        {"4042012345678920010300000012345200103150001230", 3, 123, 12345},
        {"404" + cuit + "2001" + "100" + "00000012345" + "20010315" + "000123", 100, 123, 12345},
        {"404" + cuit + "2001" + "03" + "00000012345" + "20010315" + "1234567", 3, 1234567, 12345},
        {"404" + cuit + "2001" + "100" + "00000012345" + "20010315" + "1234567", 100, 1234567, 12345},
        {"  404201234567892001030000001234520010315000123\r\n", 3, 123, 12345},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Digitos);
        const auto lecturas = LeoLineaPago(c.Digitos);
        ASSERT_EQ(lecturas.size(), 1u);
        EXPECT_EQ(lecturas[0].CuitDigitos, cuit);
        EXPECT_EQ(lecturas[0].Cuota, c.Cuota);
        EXPECT_EQ(lecturas[0].Presentacion, c.Presentacion);
        EXPECT_EQ(lecturas[0].TotalCentavos, c.Total);
        EXPECT_EQ(lecturas[0].Vencimiento, (Fecha{2001, 3, 15}));
        EXPECT_FALSE(lecturas[0].DeBloque);
    }
    // A 45-digit line whose plan ends in 0, read from the bar code: either layout fits, the plans decide.
    const auto dos = LeoLineaPago("4042012345678920010300000012345200103151001010");
    ASSERT_EQ(dos.size(), 2u);
    EXPECT_EQ(dos[0].Presentacion, 1001010);
    EXPECT_EQ(dos[1].Presentacion, 100101);
}

TEST(LineaPagoPresentada, LoQueNoEsUnCuponSeRehusaDiciendoPorQue) {
    const std::pair<std::string, std::string> casos[] = {
        {"", "vacía"},
        {"40420123456789200103000000123452001031500012A", "sólo dígitos"},
        {"4042012345678920010300000012345200103150001", "tiene 43 dígitos"},
        {"505201234567892001030000001234520010315000123", "código 404"},
        {"404201234567892001030000001234520010230000123", "no es una fecha"},  // 30 February
        {"404201234567892002030000001234520010315000123", "no es el de su vencimiento"},
        {"404201234567892001000000001234520010315000123", "cuota es 0"},
    };
    for (const auto& [texto, motivo] : casos) {
        try {
            LeoLineaPago(texto);
            ADD_FAILURE() << "se leyó " << texto;
        } catch (const ErrorCuponIlegible& e) {
            EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what();
        }
    }
}

// The block's fields, its name in UTF-8 or in the symbol's single bytes, and the payment line of
// the same coupon made from them.
TEST(BloquePresentado, CamposYLineaDelMismoCupon) {
    auto bloque = [](std::string cuota, std::string nombre, std::string cero = "00000000000") {
        std::string b = "40420123456789" "2001" + cuota + "000123" "20010315" + nombre;
        b += "00000010000" "00000002050";
        for (int i = 0; i < 9; ++i) b += "00000000000";
        return b + "00000001250" + cero + "00000000000" "00000013300";
    };
    const std::string gomez = "GOMEZ ANA                     ";
    const std::string munoz = "MUÑOZ JOSÉ                    ";
    for (const std::string& b : {bloque("03", gomez), bloque("100", gomez), bloque("03", munoz),
                                 DesdeUtf8(bloque("03", munoz), "CP1252")}) {
        SCOPED_TRACE(b);
        const auto l = LeoBloquePDF417(b);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_TRUE(l[0].DeBloque);
        EXPECT_EQ(l[0].Presentacion, 123);
        EXPECT_EQ(l[0].TotalCentavos, 13300);
        EXPECT_EQ(l[0].InteresCentavos, 1250);
        EXPECT_EQ(l[0].RubrosCentavos[0], 10000);
        EXPECT_EQ(l[0].RubrosCentavos[1], 2050);
        EXPECT_EQ(l[0].Nombre.size() >= 30, true);
        EXPECT_EQ(l[0].LineaPago, LineaPago("20123456789", Fecha{2001, 3, 15}, l[0].Cuota,
                                            Moneda::DesdeDiezmilesimos(1330000), 123));
    }
    EXPECT_EQ(LeoBloquePDF417(bloque("03", munoz))[0].Nombre, munoz);
    const std::pair<std::string, std::string> malos[] = {
        {bloque("03", gomez).substr(1), "228 caracteres"},
        {bloque("03", gomez, "00000000001"), "importes en cero"},
        {bloque("03", gomez, "0000000000X"), "letras donde van los importes"},
        {"5" + bloque("03", gomez).substr(1), "código 404"},
    };
    for (const auto& [b, motivo] : malos) {
        try {
            LeoBloquePDF417(b);
            ADD_FAILURE() << "se leyó " << b;
        } catch (const ErrorCuponIlegible& e) {
            EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what();
        }
    }
}

class CuponPresentadoPorLey : public ::testing::TestWithParam<int> {
protected:
    const PerfilLey& Perfil() const { return *PerfilLey::Buscar(GetParam()); }
};

// A copy printed and brought back the same week: on the register, and it holds, read from its
// line, from its line as a reader types it, and from its block.
TEST_P(CuponPresentadoPorLey, ImpresoYTraidoSigueValiendo) {
    prueba::Moratoria m(Perfil(), PlanDePrueba(), Detalle150, Tributos);
    const Impreso papel = Imprimo(m, true, {2024, 5, 2});
    for (const auto& lecturas : {LeoLineaPago(papel.Linea), LeoLineaPago(papel.Linea + "0"), LeoBloquePDF417(papel.Bloque)}) {
        const VerificacionCupon v = Verifico(m, Perfil(), lecturas, {2024, 5, 6});
        EXPECT_EQ(v.Estado(), EstadoCupon::Vigente) << Cambios(v);
        EXPECT_EQ(v.Leyes, std::vector<int>{GetParam()});
        ASSERT_EQ(v.Copias.size(), 1u);
        EXPECT_EQ(v.Copias[0].Impresora, "Caja_1");
        EXPECT_EQ(v.Leido.Cuota, 3);
        EXPECT_EQ(v.Leido.TotalCentavos, 16250);
        EXPECT_EQ(v.LineaHoy, papel.Linea);
        for (const auto& r : v.Renglones) EXPECT_TRUE(r.Igual) << r.Campo << ": " << r.EnPapel << " / " << r.Hoy;
    }
}

// One digit changed: in the amount or the date the paper is no copy the office issued (and today's
// total or date is told); in the plan, no law has that plan with that CUIT.
TEST_P(CuponPresentadoPorLey, UnDigitoCambiadoNoFiguraEnElRegistro) {
    prueba::Moratoria m(Perfil(), PlanDePrueba(), Detalle150, Tributos);
    const Impreso papel = Imprimo(m, true, {2024, 5, 2});
    struct Caso {
        std::size_t Posicion;
        std::string Cambio;
    };
    const Caso casos[] = {{28, "el total cambió"}, {38, "el vencimiento cambió"}, {44, "no figura en ninguna ley"}};
    for (const Caso& c : casos) {
        std::string linea = papel.Linea;
        linea[c.Posicion] = linea[c.Posicion] == '1' ? '2' : '1';
        SCOPED_TRACE(linea);
        const VerificacionCupon v = Verifico(m, Perfil(), LeoLineaPago(linea), {2024, 5, 6});
        EXPECT_EQ(v.Estado(), EstadoCupon::FueraDeRegistro);
        EXPECT_TRUE(Contiene(v, c.Cambio)) << Cambios(v);
    }
    // A changed date digit that makes no date is refused before any lookup.
    std::string linea = papel.Linea;
    linea[35] = '9';  // month 9x
    EXPECT_THROW(LeoLineaPago(linea), ErrorCuponIlegible);
    // Printed in the office, yet a line nobody printed that still equals today's is not on the register.
    prueba::Moratoria otra(Perfil(), PlanDePrueba(), Detalle150, Tributos);
    const VerificacionCupon v = Verifico(otra, Perfil(), LeoLineaPago(papel.Linea), {2024, 5, 6});
    EXPECT_EQ(v.Estado(), EstadoCupon::FueraDeRegistro);
    EXPECT_TRUE(v.Vale());
}

// Printed without the interest while the installment was recent; brought back past the law's
// days, the interest is charged even unasked: the new total is told. (The window and "tpx cupon"
// ask for it always: their today's coupon carries it whatever the days.)
TEST_P(CuponPresentadoPorLey, InteresQueEmpezoACobrarseDespues) {
    prueba::Moratoria m(Perfil(), PlanDePrueba(), Detalle150, Tributos);
    const Impreso papel = Imprimo(m, false, {2024, 5, 2});
    for (const auto& lecturas : {LeoLineaPago(papel.Linea), LeoBloquePDF417(papel.Bloque)}) {
        const VerificacionCupon v = Verifico(m, Perfil(), lecturas, {2024, 9, 2}, false);
        EXPECT_EQ(v.Estado(), EstadoCupon::Cambiado);
        EXPECT_FALSE(v.InteresEnPapel);
        EXPECT_TRUE(v.InteresHoy);
        EXPECT_EQ(v.Leido.TotalCentavos, 15000);
        EXPECT_EQ(v.TotalHoy, Moneda::DesdeDiezmilesimos(1625000));
        EXPECT_TRUE(Contiene(v, "ahora se cobra el interés de financiación ($12.50)")) << Cambios(v);
        EXPECT_TRUE(Contiene(v, "el total cambió: $150.00 en el cupón, $162.50 hoy")) << Cambios(v);
    }
    // Within the law's days the same paper still holds when the interest is not asked; the
    // program's own request asks it, and its coupon today carries it.
    EXPECT_EQ(Verifico(m, Perfil(), LeoLineaPago(papel.Linea), {2024, 5, 20}, false).Estado(), EstadoCupon::Vigente);
    const VerificacionCupon pedido = Verifico(m, Perfil(), LeoLineaPago(papel.Linea), {2024, 5, 20});
    EXPECT_EQ(pedido.Estado(), EstadoCupon::Cambiado);
    EXPECT_FALSE(pedido.InteresEnPapel);
    EXPECT_TRUE(Contiene(pedido, "ahora se cobra el interés de financiación")) << Cambios(pedido);
}

// The files changed after the copy went out: what changed is told, and a plan no longer financed or
// an installment gone leaves nothing to print today.
TEST_P(CuponPresentadoPorLey, DatosQueCambiaronEnLosArchivos) {
    prueba::Moratoria m(Perfil(), PlanDePrueba(), Detalle150, Tributos);
    const Impreso papel = Imprimo(m, true, {2024, 5, 2});
    struct Caso {
        std::function<void(prueba::Plan&)> Cambio;
        std::vector<std::string> Dichos;
        bool HayCupon;
    };
    const Caso casos[] = {
        {[](prueba::Plan& p) { p.Vencimiento = Valor(Fecha{2024, 6, 10}); }, {"el vencimiento cambió: 10/05/2024 en el cupón, 10/06/2024 hoy"}, true},
        {[](prueba::Plan& p) { p.ImpCtaSin = 120; }, {"el total cambió: $162.50 en el cupón, $132.50 hoy"}, true},
        {[](prueba::Plan& p) { p.Nombre = "GOMEZ ANA MARIA"; }, {"el nombre del titular cambió"}, true},
        {[](prueba::Plan& p) { p.CodPago = 1; }, {"ya no está financiado"}, false},
        {[](prueba::Plan& p) { p.ConCuota = false; }, {"la cuota 3 ya no figura"}, false},
    };
    for (const Caso& c : casos) {
        prueba::Plan plan = PlanDePrueba();
        c.Cambio(plan);
        m.Reescribo(plan, Detalle150, Tributos);
        const VerificacionCupon v = Verifico(m, Perfil(), LeoBloquePDF417(papel.Bloque), {2024, 5, 6});
        EXPECT_EQ(v.Estado(), EstadoCupon::Cambiado);
        EXPECT_EQ(v.HayCuponHoy, c.HayCupon);
        for (const auto& d : c.Dichos) EXPECT_TRUE(Contiene(v, d)) << d << " en: " << Cambios(v);
    }
}

// An installment of 100 (a 46-digit line, a 230-character block) and a plan of seven digits.
TEST_P(CuponPresentadoPorLey, CuotaDeTresCifrasYPlanDeSiete) {
    for (const auto& [presentacion, cuota, digitos] :
         {std::tuple{std::int64_t{100101}, 100, 46u}, std::tuple{std::int64_t{1234567}, 3, 46u},
          std::tuple{std::int64_t{1234567}, 100, 47u}}) {
        prueba::Plan plan = PlanDePrueba();
        plan.Presentacion = presentacion;
        plan.Cuota = cuota;
        prueba::Moratoria m(Perfil(), plan, Detalle150, Tributos);
        const Impreso papel = Imprimo(m, true, {2024, 5, 2});
        ASSERT_EQ(papel.Linea.size(), digitos);
        for (const auto& lecturas : {LeoLineaPago(papel.Linea), LeoBloquePDF417(papel.Bloque)}) {
            const VerificacionCupon v = Verifico(m, Perfil(), lecturas, {2024, 5, 6});
            EXPECT_EQ(v.Estado(), EstadoCupon::Vigente) << Cambios(v);
            EXPECT_EQ(v.Leido.Presentacion, presentacion);
            EXPECT_EQ(v.Leido.Cuota, cuota);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Leyes, CuponPresentadoPorLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

// The same plan number and CUIT in both laws' files: both are listed, and the coupon is compared in
// the law whose copy the register holds.
TEST(CuponPresentado, PlanDeAmbasLeyes) {
    const PerfilLey& primera = *PerfilLey::Buscar(prueba::NumerosDeLeyes()[0]);
    const PerfilLey& segunda = *PerfilLey::Buscar(prueba::OtraLey(primera.NumeroLey));
    prueba::Moratoria m(segunda, PlanDePrueba(), Detalle150, Tributos);
    prueba::Moratoria otra(primera, PlanDePrueba(), Detalle150, Tributos);
    std::string ruta, carpeta = (otra.Carpeta() / "sistema").string();
    CargoCamino(m.Base(), primera, ruta);
    ASSERT_TRUE(VinculoCarpeta(m.Base(), primera, carpeta, ruta));
    const Impreso papel = Imprimo(m, true, {2024, 5, 2});
    const VerificacionCupon v = VerificoCuponPresentado(
        PedidoVerificacion{.Base = m.Base(), .Leyes = {&primera, &segunda}, .Hoy = {2024, 5, 6}}, LeoLineaPago(papel.Linea));
    EXPECT_EQ(v.Leyes, (std::vector<int>{primera.NumeroLey, segunda.NumeroLey}));
    ASSERT_NE(v.Perfil, nullptr);
    EXPECT_EQ(v.Perfil->NumeroLey, segunda.NumeroLey);
    EXPECT_EQ(v.Estado(), EstadoCupon::Vigente) << Cambios(v);
}
