// The split of the installment over the eleven lines, for both laws' arithmetic.
#include <gtest/gtest.h>

#include "Moratoria.h"
#include "common/Formato.h"
#include "soporte/LeyesPrueba.h"

using namespace tpx;
using prueba::Detalle;
using prueba::Tributo;

namespace {

struct CasoSaldos {
    const char* nombre;
    std::vector<Tributo> tributos;
    std::vector<Detalle> detalle;
    double deuda;
    double cuota;
    std::map<int, const char*> lineas;  // lines with an amount; every other is 0.00
    bool soloPercepciones = false;  // about the rule of a law that takes perceptions off
};

std::string Texto(const ImporteRubro& r) {
    return std::holds_alternative<double>(r) ? Formato(std::get<double>(r), "0.00") : Formato(std::get<Moneda>(r), "0.00");
}

Moneda EnMoneda(const ImporteRubro& r) {
    return std::holds_alternative<double>(r) ? Moneda::DesdeDouble(std::get<double>(r)) : std::get<Moneda>(r);
}

const std::vector<CasoSaldos>& Casos() {
    static const std::vector<CasoSaldos> casos{
        {"TercioCadaUno",
         {{"IIB", "1", Valor(1)}, {"SEL", "1", Valor(2)}, {"INM", "1", Valor(3)}},
         {{"IIB", 100}, {"SEL", 100}, {"INM", 100}},
         300, 1000, {{1, "333.33"}, {2, "333.33"}, {3, "333.34"}}},
        // Line 10 has a balance and line 11 none: the remainder must not be given to line 1
        // on top of line 10's own share.
        {"ActualizacionSinResarcitorio",
         {{"IIB", "1", Valor(1)}},
         {{"IIB", 200, 0, 0, 0, 100}},
         300, 100, {{1, "66.67"}, {10, "33.33"}}},
        // The highest breakdown line has no positive balance: the last positive one takes the remainder.
        {"UltimaLineaSinSaldo",
         {{"IIB", "1", Valor(1)}, {"SEL", "1", Valor(2)}, {"INM", "1", Valor(3)}, {"AUT", "1", Valor(5)}},
         {{"IIB", 100}, {"SEL", 100}, {"INM", 100}, {"AUT", 50, 50}},
         300, 1000, {{1, "333.33"}, {2, "333.33"}, {3, "333.34"}}},
        // Breakdown lines 10 and 11 of the taxes table give way to the detail totals.
        {"Lineas10y11DeLaTablaSeReemplazan",
         {{"IIB", "1", Valor(1)}, {"XXX", "1", Valor(10)}, {"YYY", "1", Valor(11)}},
         {{"IIB", 100}, {"XXX", 500}, {"YYY", 700}},
         100, 50, {{1, "50.00"}}},
        // Rows with a negative own balance, taxes of another type and 'REC' rows without an
        // action code do not count; 'ACT' and 'REC' rows with one feed lines 10 and 11.
        {"FilasQueCuentanYQueNo",
         {{"IIB", "1", Valor(1)}, {"OTR", "2", Valor(2)}},
         {{"IIB", 100, 0, 0, 0, 10, 5}, {"IIB", 10, 50}, {"OTR", 300}, {"ACT", 30, 0, 0, 0, 0, 0, "X"},
          {"REC", 20, 0, 0, 0, 0, 0, "X"}, {"REC", 99, 0, 0, 0, 0, 0, ""}},
         165, 165, {{1, "100.00"}, {10, "40.00"}, {11, "25.00"}}},
        {"PercepcionesLey4884",
         {{"IIB", "1", Valor(1)}},
         {{"IIB", 100, 0, 0, 30}},
         70, 70, {{1, "70.00"}}, true},
        {"SinImpuestosTipo1",
         {{"IIB", "2", Valor(1)}},
         {{"IIB", 100, 0, 0, 0, 10, 30}},
         40, 20, {{10, "5.00"}, {11, "15.00"}}},
    };
    return casos;
}

class CalculoSaldosLeyes : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

}  // namespace

TEST_P(CalculoSaldosLeyes, RepartenLaCuotaYSumanElImporte) {
    const CasoSaldos& c = Casos()[std::get<0>(GetParam())];
    const PerfilLey& perfil = *PerfilLey::Buscar(std::get<1>(GetParam()));
    prueba::Plan plan;
    plan.DeudTotal = c.deuda;
    plan.ImpCtaSin = c.cuota;
    prueba::Moratoria m(perfil, plan, c.detalle, c.tributos);
    ValoresCupon v;
    auto s = m.Solicitud();
    AbroCupon(s, v);
    CalculoSaldos(s, v);

    Moneda suma;
    for (int i = 1; i <= 11; ++i) {
        // Each law keeps the items in its own type (4798 doubles, 4884 currency).
        EXPECT_EQ(std::holds_alternative<Moneda>(v.ImporteRubros[i]), perfil.TipoRubros == TipoImporte::Moneda);
        auto esperado = c.lineas.count(i) ? c.lineas.at(i) : "0.00";
        EXPECT_EQ(Texto(v.ImporteRubros[i]), esperado) << "línea " << i;
        suma += EnMoneda(v.ImporteRubros[i]);
    }
    EXPECT_EQ(suma, Moneda::DesdeDouble(c.cuota));
}

// Every case for every law, except those about perceptions for the laws that do not take them off.
std::vector<std::tuple<size_t, int>> CasosPorLey() {
    std::vector<std::tuple<size_t, int>> r;
    for (size_t i = 0; i < Casos().size(); ++i)
        for (int ley : prueba::NumerosDeLeyes())
            if (!Casos()[i].soloPercepciones || PerfilLey::Buscar(ley)->RestoPercepciones) r.emplace_back(i, ley);
    return r;
}

INSTANTIATE_TEST_SUITE_P(Casos, CalculoSaldosLeyes, ::testing::ValuesIn(CasosPorLey()),
                         [](const auto& info) {
                             return std::string(Casos()[std::get<0>(info.param)].nombre) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

struct CasoDatosInvalidos {
    const char* nombre;
    double deuda;
    Valor linea;        // the tax's breakdown line
    const char* texto;  // part of the message
};

class DatosInvalidos : public ::testing::TestWithParam<CasoDatosInvalidos> {};

TEST_P(DatosInvalidos, SonUnErrorClaro) {
    prueba::Plan plan;
    plan.DeudTotal = GetParam().deuda;
    plan.ImpCtaSin = 10;
    prueba::Moratoria m(PerfilLey::Ley4884(), plan, {{"IIB", 100}}, {{"IIB", "1", GetParam().linea}});
    ValoresCupon v;
    auto s = m.Solicitud();
    AbroCupon(s, v);
    try {
        CalculoSaldos(s, v);
        FAIL() << "se esperaba un error";
    } catch (const ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().texto), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, DatosInvalidos, ::testing::Values(
    CasoDatosInvalidos{"DeudaTotalCeroConSaldo", 0, Valor(1), "deuda total cero"},
    CasoDatosInvalidos{"LineaFueraDeRango", 100, Valor(12), "IIB"},
    CasoDatosInvalidos{"LineaVacia", 100, Valor(), "IIB"}),
    [](const auto& info) { return std::string(info.param.nombre); });
