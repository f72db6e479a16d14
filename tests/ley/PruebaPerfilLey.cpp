// The laws' profiles: the one lookup by number or by text, and the data folder of a system.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "common/Nombres.h"
#include "ley/PerfilLey.h"
#include "soporte/Soporte.h"

using namespace tpx;

namespace {

// ---- Lookup of a law ----

struct CasoTexto {
    const char* Texto;
    int Ley;  // 0: no law
};

class BuscoPorTexto : public ::testing::TestWithParam<CasoTexto> {};

// Only the bare number names a law: a command line value with blanks, zeros, the law's label
// or another number is no law at all, never the nearest one.
TEST_P(BuscoPorTexto, SoloElNumeroExacto) {
    const PerfilLey* p = PerfilLey::Buscar(std::string_view(GetParam().Texto));
    if (GetParam().Ley == 0) {
        EXPECT_EQ(p, nullptr);
    } else {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->NumeroLey, GetParam().Ley);
        EXPECT_EQ(p, PerfilLey::Buscar(GetParam().Ley));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Textos, BuscoPorTexto,
    ::testing::Values(CasoTexto{"4798", 4798}, CasoTexto{"4884", 4884}, CasoTexto{"", 0}, CasoTexto{" 4798", 0},
                      CasoTexto{"4798 ", 0}, CasoTexto{"04798", 0}, CasoTexto{"+4798", 0}, CasoTexto{"4798/00", 0},
                      CasoTexto{"4884/01", 0}, CasoTexto{"47980", 0}, CasoTexto{"479", 0}, CasoTexto{"z729", 0},
                      CasoTexto{"Ley 4798", 0}, CasoTexto{"4799", 0}, CasoTexto{"0", 0}, CasoTexto{"-4798", 0}));

TEST(BuscoPorNumero, CadaLeyUnaVezYNingunaOtra) {
    std::set<int> numeros;
    std::set<std::string> prefijos;
    for (const PerfilLey* p : PerfilLey::Leyes()) {
        EXPECT_EQ(PerfilLey::Buscar(p->NumeroLey), p);
        EXPECT_EQ(PerfilLey::Buscar(std::to_string(p->NumeroLey)), p);
        numeros.insert(p->NumeroLey);
        prefijos.insert(p->PrefijoTablas);
    }
    EXPECT_EQ(numeros, (std::set<int>{4798, 4884}));
    EXPECT_EQ(prefijos, (std::set<std::string>{"z729", "z734"}));
    EXPECT_EQ(PerfilLey::Leyes()[0], &PerfilLey::Ley4798());
    for (int otro : {0, -4798, 4799, 4883, 729, 734}) EXPECT_EQ(PerfilLey::Buscar(otro), nullptr) << otro;
}

// How each law's system keeps its amounts. The items' type shows in the coupon's cents in the
// split's tests; the balances' type only in rare last-digit cases, so it is held here too.
TEST(Importes, TiposYPercepcionesDeCadaLey) {
    const PerfilLey& a = PerfilLey::Ley4798();
    EXPECT_FALSE(a.RestoPercepciones);
    EXPECT_EQ(a.TipoSaldos, TipoImporte::Moneda);
    EXPECT_EQ(a.TipoRubros, TipoImporte::Doble);
    const PerfilLey& b = PerfilLey::Ley4884();
    EXPECT_TRUE(b.RestoPercepciones);
    EXPECT_EQ(b.TipoSaldos, TipoImporte::Doble);
    EXPECT_EQ(b.TipoRubros, TipoImporte::Moneda);
}

// The window's frames lie inside its 6000 twips wide window, one under the other, and the
// hidden PDF417 surface stays inside it too.
TEST(Ventana, MarcosDentroDeLaVentanaSinEncimarse) {
    auto dentro = [](const LugarTwips& l, int alto) {
        return l.Izquierda >= 0 && l.Arriba >= 0 && l.Izquierda + l.Ancho <= 6000 && l.Arriba + l.Alto <= alto;
    };
    for (const PerfilLey* p : PerfilLey::Leyes()) {
        SCOPED_TRACE(p->NumeroLey);
        EXPECT_TRUE(dentro(p->MarcoNumeros, p->AltoVentana));
        EXPECT_TRUE(dentro(p->MarcoBotones, p->AltoVentana));
        EXPECT_TRUE(dentro(p->ImagenPDF417, p->AltoVentana));
        EXPECT_LE(p->MarcoNumeros.Arriba + p->MarcoNumeros.Alto, p->MarcoBotones.Arriba);
    }
}

// ---- Data folders whatever their letter case ----

TEST(CarpetaDatos, DatosEnCualquierCaja) {
    prueba::CarpetaTemporal tmp;
    namespace fs = std::filesystem;
    for (const char* nombre : {"Datos", "DATOS", "datos", "dAtOs"}) {
        const auto sistema = tmp.Ruta() / (std::string("sis-") + nombre);
        fs::create_directories(sistema / nombre);
        EXPECT_EQ(BuscoCarpetaSinCaso(sistema, "Datos"), sistema / nombre) << nombre;
        EXPECT_EQ(tpx::CarpetaDatos(sistema.string()), sistema.string() + "/" + nombre + "/") << nombre;
        // The trailing separator typed in the box stays as it was.
        EXPECT_EQ(tpx::CarpetaDatos(sistema.string() + "/"), sistema.string() + "//" + nombre + "/") << nombre;
    }
    // A file named like the folder does not count; no folder at all keeps the usual name.
    const auto conArchivo = tmp.Ruta() / "archivo";
    fs::create_directories(conArchivo);
    std::ofstream(conArchivo / "DATOS") << "x";
    EXPECT_EQ(BuscoCarpetaSinCaso(conArchivo, "Datos"), std::nullopt);
    EXPECT_EQ(tpx::CarpetaDatos(conArchivo.string()), conArchivo.string() + "/Datos/");
    EXPECT_EQ(tpx::CarpetaDatos((tmp.Ruta() / "no-existe").string()), (tmp.Ruta() / "no-existe").string() + "/Datos/");
    // Several spellings: always the same one is taken.
    const auto varias = tmp.Ruta() / "varias";
    fs::create_directories(varias / "datos");
    fs::create_directories(varias / "DATOS");
    EXPECT_EQ(tpx::CarpetaDatos(varias.string()), varias.string() + "/DATOS/");
    // No path holds a NUL: the text before it is not looked up instead.
    EXPECT_EQ(BuscoArchivoSinCaso(std::string("/etc\0/x", 7), "passwd"), std::nullopt);
    EXPECT_EQ(BuscoCarpetaSinCaso(tmp.Ruta(), std::string("varias\0x", 8)), std::nullopt);
}

}  // namespace
