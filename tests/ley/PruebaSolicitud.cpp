// The request's steps without a window, over the demo systems of both laws: loading the
// `Camino` row, linking the folder, and the presentation and installment checks.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

using namespace tpx;

namespace {

class SolicitudLey : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        GeneroDemo(tmp_.Ruta() / "demo");
        BaseDatos::Crear(tmp_.Ruta() / "Marbeq.db");
        base_ = BaseDatos::Abrir(tmp_.Ruta() / "Marbeq.db");
    }
    const PerfilLey& Perfil() const { return *PerfilLey::Buscar(GetParam()); }
    std::string Sistema() const { return (tmp_.Ruta() / "demo" / ("Ley" + std::to_string(GetParam()))).string(); }

    prueba::CarpetaTemporal tmp_;
    std::unique_ptr<BaseDatos> base_;
};

// A fresh database points at the default folder, which holds no system here: nothing is
// attached until the folder is linked; then loading attaches the six tables from it.
TEST_P(SolicitudLey, CargaVinculaYVuelveACargar) {
    std::string ruta;
    EstadoCarga e = CargoCamino(*base_, Perfil(), ruta);
    EXPECT_FALSE(e.Correcta);
    EXPECT_EQ(e.Carpeta, Perfil().CarpetaPorDefecto);
    EXPECT_THROW(VerificoCuota(*base_, Perfil(), Demo::PresFinanciada, 1), ErrorTpx);

    std::string texto = Sistema() + "/";
    ASSERT_TRUE(VinculoCarpeta(*base_, Perfil(), texto, ruta));
    EXPECT_EQ(texto, Sistema());  // the trailing separator is not stored

    e = CargoCamino(*base_, Perfil(), ruta);
    EXPECT_TRUE(e.Correcta);
    EXPECT_EQ(e.Carpeta, Sistema());
    EXPECT_EQ(ruta, Sistema() + "/Datos/");
    EXPECT_EQ(VerificoCuota(*base_, Perfil(), Demo::PresFinanciada, 1), Rechazo::Ninguno);
}

// The other law's system folder is not this law's: the link is refused and nothing moves.
TEST_P(SolicitudLey, CarpetaDeLaOtraLeyNoSeVincula) {
    const int otra = prueba::OtraLey(GetParam());
    std::string ruta, texto = (tmp_.Ruta() / "demo" / ("Ley" + std::to_string(otra))).string();
    CargoCamino(*base_, Perfil(), ruta);
    EXPECT_FALSE(VinculoCarpeta(*base_, Perfil(), texto, ruta));
    EXPECT_EQ(CargoCamino(*base_, Perfil(), ruta).Carpeta, Perfil().CarpetaPorDefecto);
}

struct CasoCuota {
    std::int64_t Presentacion;
    std::int64_t Cuota;
    Rechazo Esperado;
};

// Each demo case, in both laws, gives the refusal the window shows (or none).
TEST_P(SolicitudLey, ChequeoDePresentacionYCuota) {
    std::string ruta, texto = Sistema();
    ASSERT_TRUE(VinculoCarpeta(*base_, Perfil(), texto, ruta));
    const CasoCuota casos[] = {
        {Demo::PresFinanciada, 1, Rechazo::Ninguno},
        {Demo::PresFinanciada, 12, Rechazo::Ninguno},
        {Demo::PresFinanciada, 13, Rechazo::CuotaInexistente},
        {Demo::PresCientoVeinteCuotas, 120, Rechazo::Ninguno},
        {Demo::PresCientoVeinteCuotas, 121, Rechazo::CuotaInexistente},
        {Demo::PresNoFinanciada, 1, Rechazo::NoFinanciada},
        {Demo::PresPagoNulo, 1, Rechazo::NoFinanciada},
        {Demo::PresBorrada, 1, Rechazo::PresentacionInexistente},
        {Demo::PresUltima + 1, 1, Rechazo::PresentacionInexistente},
        // The locality is the coupon's business, not the request check's.
        {Demo::PresLocalidadInexistente, 1, Rechazo::Ninguno},
    };
    for (const auto& c : casos)
        EXPECT_EQ(VerificoCuota(*base_, Perfil(), c.Presentacion, c.Cuota), c.Esperado)
            << c.Presentacion << " cuota " << c.Cuota;
}

INSTANTIATE_TEST_SUITE_P(Leyes, SolicitudLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

TEST(Entrada, NumerosQueFaltanYSusMensajes) {
    EXPECT_EQ(ValidoEntrada(0, 0), Rechazo::PresentacionNoIngresada);
    EXPECT_EQ(ValidoEntrada(0, 3), Rechazo::PresentacionNoIngresada);
    EXPECT_EQ(ValidoEntrada(100101, 0), Rechazo::CuotaNoIngresada);
    EXPECT_EQ(ValidoEntrada(100101, 3), Rechazo::Ninguno);
    // Numbers taken from the files by a booklet or a batch: what the window's boxes cannot hold.
    EXPECT_EQ(ValidoEntrada(-5, 1), Rechazo::PresentacionNoIngresada);
    EXPECT_EQ(ValidoEntrada(1000000, 1), Rechazo::PresentacionNoIngresada);
    EXPECT_EQ(ValidoEntrada(999999, 999), Rechazo::Ninguno);
    EXPECT_EQ(ValidoEntrada(100101, -2), Rechazo::CuotaNoIngresada);
    EXPECT_EQ(ValidoEntrada(100101, 1000), Rechazo::CuotaNoIngresada);
    EXPECT_STREQ(MensajeRechazo(Rechazo::PresentacionNoIngresada), "Debe ingresar un Nro.Presentación valido");
    EXPECT_STREQ(MensajeRechazo(Rechazo::CuotaNoIngresada), "Debe ingresar un Nro.de Cuota valido");
    EXPECT_STREQ(MensajeRechazo(Rechazo::PresentacionInexistente), "Presentación inexistente.");
    EXPECT_STREQ(MensajeRechazo(Rechazo::NoFinanciada), "La modalidad de pago de presentación no es financiado.");
    EXPECT_STREQ(MensajeRechazo(Rechazo::CuotaInexistente), "Cuota inexistente.");
    EXPECT_STREQ(MensajeRechazo(Rechazo::Ninguno), "");
    for (Rechazo r : {Rechazo::PresentacionNoIngresada, Rechazo::PresentacionInexistente, Rechazo::NoFinanciada})
        EXPECT_TRUE(FocoEnPresentacion(r));
    for (Rechazo r : {Rechazo::CuotaNoIngresada, Rechazo::CuotaInexistente}) EXPECT_FALSE(FocoEnPresentacion(r));
}

}  // namespace
