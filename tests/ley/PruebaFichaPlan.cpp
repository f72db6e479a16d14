// The clerk's lookup over the demo systems of both laws: whose plan a number is, its
// installments, and the search by CUIT or name, over real .dbf files.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/BaseDatos.h"
#include "db/EscritorDbf.h"
#include "demo/Demo.h"
#include "ley/FichaPlan.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "ley/TablasLey.h"
#include "coupon/Cupon.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

using namespace tpx;

namespace {

// Fixture run once for each law number, with a new demo, a new local database and that law's
// folder linked before each test body. The card is read through `base_`, while the search takes
// the path of the presentations file itself. `base_` is declared after `tmp_`, so it is destroyed
// first, while the object that owns its folder still lives.
class FichaLey : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        GeneroDemo(tmp_.Ruta() / "demo");
        BaseDatos::Crear(tmp_.Ruta() / "Marbeq.db");
        base_ = BaseDatos::Abrir(tmp_.Ruta() / "Marbeq.db");
        // `VinculoCarpeta` takes both strings by reference and may rewrite the folder text, so it
        // gets a named copy. A failed ASSERT here keeps the test body from running on an unlinked
        // database.
        std::string ruta, texto = Sistema();
        ASSERT_TRUE(VinculoCarpeta(*base_, Perfil(), texto, ruta));
    }
    // The lookup gives null for a number that is no law, so the suite's parameters must be numbers
    // of known laws.
    const PerfilLey& Perfil() const { return *PerfilLey::Buscar(GetParam()); }
    std::string Sistema() const { return (tmp_.Ruta() / "demo" / ("Ley" + std::to_string(GetParam()))).string(); }
    std::filesystem::path ArchivoPres() const { return std::filesystem::path(Sistema()) / "Datos" / Perfil().ArchivoPresentaciones(); }

    prueba::CarpetaTemporal tmp_;
    std::unique_ptr<BaseDatos> base_;
};

// A fixed day, so the days late do not depend on when the tests run.
const Fecha Hoy{2030, 1, 1};

TEST_P(FichaLey, QuienEsElPlanYSusCuotas) {
    // A null `nombre` means that the name is only required not to be empty. A null CUIT and a zero
    // one are expected alike: no positive number on the card.
    struct Caso { std::int64_t presentacion; const char* nombre; const char* pago; bool conCuit; };
    const Caso casos[] = {
        {Demo::PresFinanciada, nullptr, "Financiado", true},
        {Demo::PresNoFinanciada, nullptr, "Contado", true},
        {Demo::PresCuitNulo, nullptr, "Financiado", false},
        {Demo::PresCuitCero, nullptr, "Financiado", false},
        {Demo::PresApostrofe, "O'BRIEN PATRICIO", "Financiado", true},
        {Demo::PresNombreEnie, "MUÑOZ JOSÉ MARÍA", "Financiado", true},
        {Demo::PresPagoNulo, nullptr, "Sin dato", true},
        {Demo::PresCientoVeinteCuotas, nullptr, "Financiado", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.presentacion);
        const auto f = LeoFichaPlan(*base_, Perfil(), c.presentacion, Hoy);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Presentacion, c.presentacion);
        if (c.nombre) {
            EXPECT_EQ(f->Nombre, c.nombre);
        }
        EXPECT_FALSE(f->Nombre.empty());
        EXPECT_FALSE(f->Domicilio.empty());
        EXPECT_EQ(TextoModalidadPago(f->CodPago), c.pago);
        EXPECT_EQ(f->Cuit > 0, c.conCuit);
        // The loop and the coupon check below index this list, so a wrong count stops the test
        // here.
        ASSERT_EQ(f->Cuotas.size(), static_cast<std::size_t>(CuotasDe(c.presentacion)));
        for (std::size_t i = 0; i < f->Cuotas.size(); ++i) {
            const CuotaDelPlan& q = f->Cuotas[i];
            // Installments come in order from 1 without gaps: position 0 holds number 1. The
            // `cuota - 1` index further down relies on it.
            EXPECT_EQ(q.Cuota, static_cast<std::int64_t>(i + 1));
            EXPECT_GT(q.Importe, Moneda());
            ASSERT_TRUE(q.Vencimiento);
            // An installment not yet due counts 0 days late, never a negative number.
            EXPECT_EQ(q.DiasAtraso, std::max(0, DiasEntre(*q.Vencimiento, Hoy)));
        }
        // What each coupon charges, the last installment's too: the one the coupon prints.
        if (c.presentacion != Demo::PresFinanciada) continue;
        for (const std::int64_t cuota : {std::int64_t{1}, static_cast<std::int64_t>(f->Cuotas.size())}) {
            SCOPED_TRACE(cuota);
            SolicitudCupon s{.Base = *base_, .Perfil = Perfil(), .Presentacion = c.presentacion, .Cuota = cuota,
                             .CarpetaPrograma = tmp_.Ruta(), .ConInteres = true, .Hoy = Hoy};
            ValoresCupon v;
            // The callback ignores the report data: only the totals left in `v` matter here.
            Consulta(s, v, "P", [](const DatosInforme&) {});
            const CuotaDelPlan& q = f->Cuotas.at(static_cast<std::size_t>(cuota - 1));
            // The `true` must match `ConInteres` in the request above, or the two amounts would be
            // of different coupons.
            EXPECT_EQ(ImporteDelCupon(*f, q, true), v.TotalPagar);
            EXPECT_EQ(q.Importe, v.TotalPagar);  // the demo's installments file agrees
        }
    }
    // A deleted plan and a number that does not exist both give an empty result, not an exception.
    EXPECT_FALSE(LeoFichaPlan(*base_, Perfil(), Demo::PresBorrada, Hoy));
    EXPECT_FALSE(LeoFichaPlan(*base_, Perfil(), 999999, Hoy));
}

// Whether an installment carries the interest anyway is told as its coupon decides it, with
// months of 30 days: due on 10 March, on 10 May it is 61 calendar days late but 60 for the
// coupon, which charges no interest unasked until the next day.
TEST_P(FichaLey, InteresForzosoComoElCupon) {
    struct Caso {
        Fecha hoy;
        int diasAtraso;
        std::int64_t diasCupon;
        bool forzoso;
    };
    // The second case is one day past the limit: 62 calendar days (21 + 30 + 11), but 2 x 30 + 1 =
    // 61 for the coupon. In the third, nine days before the due date, both counts stay at 0.
    for (const Caso& c : {Caso{{2024, 5, 10}, 61, 60, false}, Caso{{2024, 5, 11}, 62, 61, true},
                          Caso{{2024, 3, 1}, 0, 0, false}}) {
        SCOPED_TRACE(c.hoy.Iso());
        const auto f = LeoFichaPlan(*base_, Perfil(), Demo::PresFinanciada, c.hoy);
        ASSERT_TRUE(f && !f->Cuotas.empty());
        // The table's day counts all start from this due date, so a demo with another one stops
        // the test here.
        ASSERT_EQ(f->Cuotas[0].Vencimiento, (Fecha{2024, 3, 10}));
        EXPECT_EQ(f->Cuotas[0].DiasAtraso, c.diasAtraso);
        EXPECT_EQ(f->Cuotas[0].DiasAtrasoCupon, c.diasCupon);
        EXPECT_EQ(f->Cuotas[0].InteresForzoso, c.forzoso);
        // Interest is not asked for, so `CondicionInteres` can only come out true because of the
        // lateness.
        SolicitudCupon s{.Base = *base_,
                         .Perfil = Perfil(),
                         .Presentacion = Demo::PresFinanciada,
                         .Cuota = 1,
                         .CarpetaPrograma = tmp_.Ruta(),
                         .ConInteres = false,
                         .Hoy = c.hoy};
        ValoresCupon v;
        Consulta(s, v, "P", [](const DatosInforme&) {});
        EXPECT_EQ(v.CondicionInteres, c.forzoso);
    }
}

// The day count is signed and follows the calendar: 2024 has a 29 February, hence 2 days and 366.
// Callers that want no negative lateness must clamp it themselves.
TEST(FichaPlan, DiasCuitYPlegado) {
    EXPECT_EQ(DiasEntre({2024, 2, 28}, {2024, 3, 1}), 2);
    EXPECT_EQ(DiasEntre({2023, 12, 31}, {2024, 12, 31}), 366);
    EXPECT_EQ(DiasEntre({2024, 3, 1}, {2024, 2, 28}), -2);
    EXPECT_EQ(CuitConGuiones(20123456789), "20-12345678-9");
    EXPECT_EQ(CuitConGuiones(0), "");
    EXPECT_EQ(Plegado("Muñoz José María"), "MUNOZ JOSE MARIA");
    EXPECT_EQ(Plegado("ÁÉÍÓÚÜÑ áéíóúüñ ç"), "AEIOUUN AEIOUUN C");
}

// The search finds by CUIT with or without dashes, or by part of the name whatever its letter
// case and accents; never a deleted plan.
TEST_P(FichaLey, BuscoPorCuitONombre) {
    BuscadorPlanes buscador;
    buscador.Actualizo(ArchivoPres(), Perfil());
    const auto financiada = LeoFichaPlan(*base_, Perfil(), Demo::PresFinanciada, Hoy);
    ASSERT_TRUE(financiada && financiada->Cuit > 0);
    const std::string cuit = std::to_string(financiada->Cuit);
    // Gives only the plan numbers found, at most 100, so the presence checks need the expected
    // plan among those.
    auto presentaciones = [&](std::string_view texto) {
        std::vector<std::int64_t> r;
        for (const auto& p : buscador.Busco(texto, 100)) r.push_back(p.Presentacion);
        return r;
    };
    auto contiene = [](const std::vector<std::int64_t>& v, std::int64_t p) { return std::find(v.begin(), v.end(), p) != v.end(); };
    for (const std::string& texto : {cuit, CuitConGuiones(financiada->Cuit), " " + CuitConGuiones(financiada->Cuit) + " "})
        EXPECT_TRUE(contiene(presentaciones(texto), Demo::PresFinanciada)) << texto;
    for (const char* texto : {"muñoz", "MUNOZ", "jose maria", "José María", "o'brien"}) {
        const auto r = presentaciones(texto);
        // Only "o'brien" contains "brien"; the other texts must find the plan with the Ñ and the
        // accents.
        EXPECT_TRUE(contiene(r, std::string(texto).find("brien") != std::string::npos ? Demo::PresApostrofe
                                                                                     : Demo::PresNombreEnie))
            << texto;
        EXPECT_FALSE(contiene(r, Demo::PresBorrada)) << texto;
    }
    // The words of a name in any order, with any spacing; every word must be there.
    for (const char* texto : {"raul gomez", "GÓMEZ RAÚL", "alberto  gomez", "Raúl Alberto Gómez", "gom rau"})
        EXPECT_TRUE(contiene(presentaciones(texto), Demo::PresFinanciada)) << texto;
    // One matching word is not enough: "gomez" fits the plan, "ximena" does not.
    for (const char* texto : {"raul gomezz", "gomez ximena"})
        EXPECT_FALSE(contiene(presentaciones(texto), Demo::PresFinanciada)) << texto;
    EXPECT_TRUE(presentaciones("xq").empty());  // too short for a name
    EXPECT_TRUE(presentaciones("1").empty());   // too short for a CUIT
    EXPECT_TRUE(presentaciones("zzzzzz").empty());
    // At most `maximo`, saying that more matched.
    const std::size_t todos = buscador.Busco(cuit.substr(0, 2), 1000).size();
    ASSERT_GE(todos, 2u);
    bool hayMas = false;
    EXPECT_EQ(buscador.Busco(cuit.substr(0, 2), todos - 1, &hayMas).size(), todos - 1);
    EXPECT_TRUE(hayMas);
    // A limit equal to the number of matches leaves nothing out. `hayMas` is still true from the
    // call before, so the search must also write false.
    EXPECT_EQ(buscador.Busco(cuit.substr(0, 2), todos, &hayMas).size(), todos);
    EXPECT_FALSE(hayMas);
}

// The index follows the file: a presentations file written anew is read again.
TEST_P(FichaLey, ElIndiceSeRehaceCuandoCambiaElArchivo) {
    const auto archivo = tmp_.Ruta() / "otra" / Perfil().ArchivoPresentaciones();
    std::filesystem::create_directories(archivo.parent_path());
    // Writes a one-record file under another name and renames it over `archivo`, replacing the
    // whole file.
    auto escribo = [&](const char* nombre, std::int64_t cuit) {
        EscritorDbf e(archivo.string() + ".nuevo", CamposDeTabla(Perfil(), TablaLey::Pres));
        std::vector<Valor> fila(CamposDeTabla(Perfil(), TablaLey::Pres).size());
        // Positions 0, 2 and 4 of the layout are the number, the CUIT and the name; a change in
        // the field order must be followed here.
        fila[0] = Valor(std::int64_t{7});
        fila[2] = Valor(cuit);
        fila[4] = Valor(nombre);
        e.Agregar(fila);
        e.Cerrar();
        std::filesystem::rename(archivo.string() + ".nuevo", archivo);
    };
    BuscadorPlanes buscador;
    escribo("PEREZ ANA", 27111111112);
    buscador.Actualizo(archivo, Perfil());
    ASSERT_EQ(buscador.Busco("perez", 10).size(), 1u);
    // Same plan number and same layout: .dbf records have a fixed width, so the file's size alone
    // would not show the change.
    escribo("GOMEZ LUIS", 20222222223);
    buscador.Actualizo(archivo, Perfil());
    // The new index replaces the old one; entries of the earlier file must not linger.
    EXPECT_TRUE(buscador.Busco("perez", 10).empty());
    const auto gomez = buscador.Busco("20-22222222-3", 10);
    ASSERT_EQ(gomez.size(), 1u);
    EXPECT_EQ(gomez[0], (PlanEncontrado{7, 20222222223, "GOMEZ LUIS"}));
}

INSTANTIATE_TEST_SUITE_P(Leyes, FichaLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

}  // namespace
