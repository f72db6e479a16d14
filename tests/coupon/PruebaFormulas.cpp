// The report formulas, the interest decision, the identification, the address and the code store.
#include <gtest/gtest.h>

#include "Moratoria.h"
#include "codes/ImporteEnLetras.h"
#include "common/Formato.h"
#include "soporte/LeyesPrueba.h"

using namespace tpx;

namespace {

// Runs coupons over small made-up plans and compares the formula slots, the payment line and the
// PDF417 data with fixed texts. The coupon tests build a Moratoria from a plan, its detail rows
// and its taxes, pass its Solicitud to CorroCupon and read the ValoresCupon it fills.
// CalculoDiferencia is called directly, with no coupon behind it. The closing tests read the
// Manchas table back to see what GuardoMancha stored.
struct CasoDiferencia {
    Fecha hoy, vencimiento;
    int dias;
};

class CalculoDiferenciaCasos : public ::testing::TestWithParam<CasoDiferencia> {};

// The debt equals the installment, so the split leaves the amounts as they are: a coupon totals
// 150.00 without interest and 162.50 with it. Tests that need another plan start from this one and
// change single fields.
prueba::Plan PlanDeCiento50() {
    prueba::Plan p;
    p.DeudTotal = 150;
    p.ImpCtaSin = 150;
    p.Interes = 12.50;
    return p;
}

const std::vector<prueba::Detalle> Detalle150{{"IIB", 150}};
const std::vector<prueba::Tributo> Tributos{{"IIB", "1", Valor(1)}, {"SEL", "1", Valor(2)}};

// An unset slot becomes a marker text, so a comparison fails with a readable message instead of
// throwing on an empty optional.
std::string Ranura(const ValoresCupon& v, int i) { return v.Ranuras[i].value_or("<vacía>"); }

}  // namespace

TEST_P(CalculoDiferenciaCasos, MesesDeTreintaDias) {
    EXPECT_EQ(CalculoDiferencia(GetParam().hoy, GetParam().vencimiento), GetParam().dias);
}

// The count is 360 per year, 30 per month, plus the plain difference of days: 11/3 against 10/1
// gives 60 + 1 = 61. Day 31 is not cut to 30, so 1/3 against 31/1 gives 60 - 30 = 30, and
// 28/2/2001 against 31/12/2000 gives 360 - 300 - 3 = 57. A date before the due date gives a
// negative count.
INSTANTIATE_TEST_SUITE_P(Casos, CalculoDiferenciaCasos, ::testing::Values(
    CasoDiferencia{{2001, 3, 11}, {2001, 1, 10}, 61}, CasoDiferencia{{2001, 3, 10}, {2001, 1, 10}, 60},
    CasoDiferencia{{2001, 3, 1}, {2001, 1, 31}, 30}, CasoDiferencia{{2001, 2, 28}, {2000, 12, 31}, 57},
    CasoDiferencia{{2001, 1, 5}, {2001, 1, 20}, -15}));

struct CasoInteres {
    const char* nombre;
    bool conInteres;
    Fecha hoy;  // due date 15/03/2001
    const char* total;
    const char* interes;
    bool asterisco;
};

class DecisionInteres : public ::testing::TestWithParam<CasoInteres> {};

TEST_P(DecisionInteres, TotalInteresAsteriscoYMensaje) {
    const CasoInteres& c = GetParam();
    prueba::Moratoria m(PerfilLey::Ley4798(), PlanDeCiento50(), Detalle150, Tributos);
    ValoresCupon v;
    prueba::CorroCupon(m.Solicitud(c.conInteres, c.hoy), v);
    EXPECT_EQ(Ranura(v, 14), std::string("fTotPagar='") + c.total + "' ");
    EXPECT_EQ(Ranura(v, 18), std::string("fInt='") + c.interes + "' ");
    // The amount in words is built from the total with its interest, so it must change together
    // with fTotPagar.
    EXPECT_EQ(Ranura(v, 15), "fImpLet='" + ImporteEnLetras(Moneda::DesdeDouble(std::stod(c.total))) + "' ");
    if (c.asterisco) {
        EXPECT_EQ(Ranura(v, 19), "fAst='*'");
        // The message quotes the installment without interest, 150.00, while the coupon itself
        // asks for 162.50.
        EXPECT_EQ(Ranura(v, 20),
                  "fMsg='* Si Ud. está al día con sus obligaciones tributarias, la cuota a pagar se le reduce a $150.00. "
                  "Concurra a la Casa Central de la T.P.X.-  Tresal 210 -, o Receptoría más cercana a su domicilio para "
                  "acceder al beneficio.'");
    } else {
        EXPECT_EQ(Ranura(v, 19), "fAst=' '");
        EXPECT_EQ(Ranura(v, 20), "fMsg=' '");
    }
    // The interest reaches the payment line and the block only when it is charged.
    EXPECT_EQ(v.LineaPago.substr(20, 11), c.asterisco ? "00000016250" : "00000015000");
    // Amounts in the block are cents, zero-filled to eleven digits: 12.50 becomes 00000001250.
    EXPECT_EQ(v.DatosPDF417.substr(185, 11), c.asterisco ? "00000001250" : "00000000000");
}

// Interest is charged when the box is marked, even before the due date, or when more than 60 days
// have passed. From 15/3 to 15/5 is exactly 60 days and still free; one day later is 61 and adds
// 12.50.
INSTANTIATE_TEST_SUITE_P(Casos, DecisionInteres, ::testing::Values(
    CasoInteres{"CasillaMarcadaAntesDelVencimiento", true, {2001, 3, 1}, "162.50", "12.50", true},
    CasoInteres{"SesentaDias", false, {2001, 5, 15}, "150.00", "0.00", false},
    CasoInteres{"SesentaYUnDias", false, {2001, 5, 16}, "162.50", "12.50", true},
    CasoInteres{"NoVencida", false, {2001, 3, 1}, "150.00", "0.00", false}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(CargoFormulasCR, RanurasFijasDireccionYComillas) {
    prueba::Plan plan = PlanDeCiento50();
    plan.Nombre = "O'BRIEN PATRICIO";
    prueba::Moratoria m(PerfilLey::Ley4884(), plan, Detalle150, Tributos);
    ValoresCupon v;
    prueba::CorroCupon(m.Solicitud(), v);
    EXPECT_EQ(Ranura(v, 0), "fCuit='20-12345678-9' ");
    EXPECT_EQ(Ranura(v, 1), "f1='150.00' ");
    EXPECT_EQ(Ranura(v, 2), "f2='0.00' ");
    // Some slots end in a blank after the closing quote and others, like this one, do not; the
    // comparison is exact, so the blank counts.
    EXPECT_EQ(Ranura(v, 11), "fPago=''");
    EXPECT_EQ(Ranura(v, 12), "fVencim='15/03/2001' ");
    EXPECT_EQ(Ranura(v, 13), "fRes='0.00' ");
    EXPECT_EQ(Ranura(v, 16), "fDomicilio='Calle 123 -    - Localidad : 5 - Loc - Provincia :Prov C.P. 3500' ");
    // Slot 17 must stay unset, which is different from holding an empty formula.
    EXPECT_FALSE(v.Ranuras[17].has_value());
    EXPECT_EQ(Ranura(v, 21), "fCopia=' '");
    EXPECT_EQ(Ranura(v, 22), "fNom='O''BRIEN PATRICIO'");
    // An apostrophe inside the quoted text is doubled; a single one would end the literal early.
    EXPECT_EQ(Ranura(v, 23), "fPres='1'");
    EXPECT_EQ(Ranura(v, 24), "fCuota='3'");
    EXPECT_EQ(Ranura(v, 25), "Ley= '4884/01'");
    // The fields have fixed widths: the identification takes 11 digits from position 3, the total
    // in cents 11 from position 20 (00000016250), and the due date 8 from position 31 (20010315).
    // A field of another width would shift those after it.
    EXPECT_EQ(v.LineaPago, "404201234567892001030000001625020010315000001");
}

TEST(CargoFormulasCR, DireccionConApostrofeYCamposVacios) {
    prueba::Plan plan = PlanDeCiento50();
    plan.Calle = "PJE. D'ALESSANDRO";
    plan.NroDom = Valor();
    prueba::Moratoria m(PerfilLey::Ley4798(), plan, Detalle150, Tributos);
    ValoresCupon v;
    prueba::CorroCupon(m.Solicitud(), v);
    // The null house number adds no text but its separators remain, hence the two blanks before
    // the first dash.
    EXPECT_EQ(Ranura(v, 16), "fDomicilio='PJE. D''ALESSANDRO  -    - Localidad : 5 - Loc - Provincia :Prov C.P. 3500' ");
}

struct CasoIdentificacion {
    Valor cuit, ctaCte;
    const char* fCuit;
    const char* digitos;
};

class Identificacion : public ::testing::TestWithParam<CasoIdentificacion> {};

TEST_P(Identificacion, CuitOCuentaCorriente) {
    prueba::Plan plan = PlanDeCiento50();
    plan.Cuit = GetParam().cuit;
    plan.CtaCte = GetParam().ctaCte;
    prueba::Moratoria m(PerfilLey::Ley4798(), plan, Detalle150, Tributos);
    ValoresCupon v;
    prueba::CorroCupon(m.Solicitud(), v);
    EXPECT_EQ(Ranura(v, 0), std::string("fCuit='") + GetParam().fCuit + "' ");
    EXPECT_EQ(v.LineaPago.substr(3, 11), GetParam().digitos);
    EXPECT_EQ(v.DatosPDF417.substr(3, 11), GetParam().digitos);
}

// The current account stands in when the CUIT is null or zero; in the first case the CUIT wins and
// account 7 is ignored. The number is zero-filled to eleven digits and then grouped 2-8-1, so
// account 123 becomes 00000000123 and prints as 00-00000012-3.
INSTANTIATE_TEST_SUITE_P(Casos, Identificacion, ::testing::Values(
    CasoIdentificacion{Valor(std::int64_t{20123456789}), Valor(7), "20-12345678-9", "20123456789"},
    CasoIdentificacion{Valor(), Valor(123), "00-00000012-3", "00000000123"},
    CasoIdentificacion{Valor(0), Valor(std::int64_t{30712345671}), "30-71234567-1", "30712345671"}));

class SumaExacta : public ::testing::TestWithParam<int> {};

// Splitting 0.30 over debts of 10 and 20 out of 30 gives 0.10 and 0.20. Added as binary doubles
// these give slightly more than 0.30, so the printed total and its words must show no trace of
// that under any law.
TEST_P(SumaExacta, DiezMasVeinteCentavos) {
    prueba::Plan plan;
    plan.DeudTotal = 30;
    plan.ImpCtaSin = 0.30;
    plan.Interes = 0;
    prueba::Moratoria m(*PerfilLey::Buscar(GetParam()), plan, {{"IIB", 10}, {"SEL", 20}}, Tributos);
    ValoresCupon v;
    prueba::CorroCupon(m.Solicitud(), v);
    EXPECT_EQ(Ranura(v, 1), "f1='0.10' ");
    EXPECT_EQ(Ranura(v, 2), "f2='0.20' ");
    EXPECT_EQ(Ranura(v, 14), "fTotPagar='0.30' ");
    EXPECT_EQ(Ranura(v, 15), "fImpLet='cero con treinta centavos.' ");
    // Two neighbouring eleven-digit amounts, 10 and 20 cents.
    EXPECT_EQ(v.DatosPDF417.substr(64, 22), "0000000001000000000020");
}

INSTANTIATE_TEST_SUITE_P(Leyes, SumaExacta, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

// The typed figures a batch and the register read are the ones the coupon prints: the total,
// the total to the cent as fTotPagar shows it, the interest decision, the due date.
struct CasoTotalTipado {
    const char* nombre;
    int ley;
    bool conInteres;
    // Ten-thousandths of the currency unit: 162.50 is 1625000.
    std::int64_t diezmilesimos;  // TotalPagar
    const char* impreso;         // fTotPagar
};

class TotalTipado : public ::testing::TestWithParam<CasoTotalTipado> {};

TEST_P(TotalTipado, ValoresDelCuponComoSeImprimen) {
    const CasoTotalTipado& c = GetParam();
    prueba::Moratoria m(*PerfilLey::Buscar(c.ley), PlanDeCiento50(), Detalle150, Tributos);
    ValoresCupon v;
    // The date is before the due date, so the day count cannot trigger interest and the box alone
    // decides.
    prueba::CorroCupon(m.Solicitud(c.conInteres, {2001, 3, 1}), v);
    EXPECT_EQ(Ranura(v, 14), std::string("fTotPagar='") + c.impreso + "' ");
    EXPECT_EQ(v.TotalPagar.Diezmilesimos(), c.diezmilesimos);
    // Four decimals would reveal any fraction below the cent: 162.50 must read 162.5000.
    EXPECT_EQ(Formato(v.TotalImpreso, "0.0000"), std::string(c.impreso) + "00");
    EXPECT_EQ(v.CondicionInteres, c.conInteres);
    EXPECT_EQ(Ranura(v, 19), c.conInteres ? "fAst='*'" : "fAst=' '");
    EXPECT_EQ(v.Vencimiento, (Fecha{2001, 3, 15}));
    EXPECT_EQ(Ranura(v, 12), "fVencim='15/03/2001' ");
}

INSTANTIATE_TEST_SUITE_P(Casos, TotalTipado, ::testing::Values(
    CasoTotalTipado{"ConInteres4798", 4798, true, 1625000, "162.50"},
    CasoTotalTipado{"SinInteres4798", 4798, false, 1500000, "150.00"},
    CasoTotalTipado{"ConInteres4884", 4884, true, 1625000, "162.50"},
    CasoTotalTipado{"SinInteres4884", 4884, false, 1500000, "150.00"}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoFalla {
    const char* nombre;
    Valor cuit, ctaCte, vencimiento;
    const char* texto;  // part of the message
};

class FallasDelCupon : public ::testing::TestWithParam<CasoFalla> {};

TEST_P(FallasDelCupon, TerminanConMensajeYNoGuardanNada) {
    prueba::Plan plan = PlanDeCiento50();
    plan.Cuit = GetParam().cuit;
    plan.CtaCte = GetParam().ctaCte;
    plan.Vencimiento = GetParam().vencimiento;
    prueba::Moratoria m(PerfilLey::Ley4798(), plan, Detalle150, Tributos);
    ValoresCupon v;
    try {
        prueba::CorroCupon(m.Solicitud(true, {2001, 3, 1}), v);
        // FAIL returns from the test body, so the storage checks below run only after the expected
        // error was caught.
        FAIL() << "se esperaba un error";
    } catch (const ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().texto), std::string::npos) << e.what();
    }
    EXPECT_TRUE(m.Base().AbrirResultado("SELECT * FROM Manchas").Vacio());
    EXPECT_FALSE(std::filesystem::exists(m.Carpeta() / "mancha.bmp"));
}

// In the last case 1/1/1900 to 1/3/2001 counts 101 * 360 + 60 = 36420 days, more than the 32767 a
// signed 16-bit integer holds. The box is marked there, so the overflow must surface even when the
// day count is not needed to charge interest.
INSTANTIATE_TEST_SUITE_P(Casos, FallasDelCupon, ::testing::Values(
    CasoFalla{"SinVencimiento", Valor(1), Valor(1), Valor(), "no tiene fecha de vencimiento"},
    CasoFalla{"SinIdentificacion", Valor(), Valor(), Valor(Fecha{2001, 3, 15}), "no tiene CUIT ni cuenta corriente"},
    CasoFalla{"DiasFueraDeRango", Valor(1), Valor(1), Valor(Fecha{1900, 1, 1}), "Desbordamiento"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(GuardoMancha, UnaFilaConLosCodigosDeEsteCupon) {
    prueba::Plan plan = PlanDeCiento50();
    prueba::Moratoria m(PerfilLey::Ley4798(), plan, Detalle150, Tributos);
    // Rows of other presentations are planted first; the single row expected afterwards shows that
    // storing a coupon clears them too.
    m.Base().Ejecutar("INSERT INTO Manchas (NPRESEN, barra) VALUES (77, 'otra'), (78, 'otra')");
    ValoresCupon v;
    prueba::CorroCupon(m.Solicitud(), v);
    Resultado manchas = m.Base().AbrirResultado("SELECT * FROM Manchas");
    ASSERT_EQ(manchas.Filas(), 1u);
    EXPECT_EQ(manchas.Campo("NPRESEN").AEntero(), 1);
    EXPECT_EQ(manchas.Campo("barra").ATexto(), v.TextoBarra);
    EXPECT_EQ(manchas.Campo("mancha").ABytes(), v.ImagenMancha);
    EXPECT_EQ(prueba::LeoArchivo(m.Carpeta() / "mancha.bmp"), std::string(v.ImagenMancha.begin(), v.ImagenMancha.end()));
    // The reopened coupon row carries what was just stored.
    EXPECT_EQ(v.RsCupon->Campo("c1").ATexto(), v.TextoBarra);
    EXPECT_EQ(v.RsCupon->Campo("mancha").ABytes(), v.ImagenMancha);
}

TEST(GuardoMancha, FallaDeCodificacionGuardaLaFilaSinImagenAjena) {
    prueba::Moratoria m(PerfilLey::Ley4884(), PlanDeCiento50(), Detalle150, Tributos);
    ValoresCupon v;
    int avisos = 0;
    auto s = m.Solicitud();
    s.AvisoFallaCodificacion = [&] { ++avisos; };
    prueba::CorroCupon(s, v);
    // There must be an earlier image, otherwise the null checks below would prove nothing about it
    // being dropped.
    ASSERT_FALSE(v.ImagenMancha.empty());
    v.DatosPDF417 = std::string(5000, '9');  // beyond what a PDF417 symbol holds
    // Called a second time on a finished coupon: the failure is reported through the callback
    // rather than thrown, and the row is still written with its bar text but a null image, both in
    // the table and in the reopened coupon row.
    GuardoMancha(s, v);
    EXPECT_EQ(avisos, 1);
    Resultado manchas = m.Base().AbrirResultado("SELECT * FROM Manchas");
    ASSERT_EQ(manchas.Filas(), 1u);
    EXPECT_EQ(manchas.Campo("barra").ATexto(), v.TextoBarra);
    EXPECT_TRUE(manchas.Campo("mancha").EsNulo());
    EXPECT_TRUE(v.RsCupon->Campo("mancha").EsNulo());
}
