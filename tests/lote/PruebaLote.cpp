// Booklets and batches over the demo moratorium folders of both laws: each coupon built in
// memory equals the stored single coupon of that installment, nothing is written to the local
// database, refusals are listed and skipped, and batches leave only whole files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/ArchivoNuevo.h"
#include "common/Error.h"
#include "common/Formato.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "db/LectorDbf.h"
#include "db/ModuloDbase.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "lote/Lote.h"
#include "lote/Manifiesto.h"
#include "soporte/ColumnasLey.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

namespace fs = std::filesystem;

namespace {

// The running suite owns this folder: SetUpTestSuite allocates it and TearDownTestSuite deletes
// it. ArchivoBase, ArmoDemo and PlanesEsperados dereference it unchecked, so they work only
// between those two points.
prueba::CarpetaTemporal* carpetaDemo = nullptr;
// Text of the exception that stopped ArmoDemo. Empty means the demo is ready, and SetUp checks it
// before each test.
std::string fallaDemo;

fs::path ArchivoBase() { return carpetaDemo->Ruta() / "Marbeq.db"; }

using prueba::Perfil;

// The demo folders of both laws attached to one local database, as `tpx demo` leaves them.
void ArmoDemo() {
    // The folders are generated first because the loop below attaches them, and the database file
    // is created before it is opened.
    tpx::GeneroDemo(carpetaDemo->Ruta());
    tpx::BaseDatos::Crear(ArchivoBase());
    auto base = tpx::BaseDatos::Abrir(ArchivoBase());
    for (int ley : prueba::NumerosDeLeyes()) {
        // Each law has its own folder, for example Ley4798 under the demo root. PlanesEsperados
        // builds the same path to read the tables directly.
        std::string ruta, texto = (carpetaDemo->Ruta() / ("Ley" + std::to_string(ley))).string();
        tpx::CargoCamino(*base, Perfil(ley), ruta);
        // A refusal to attach comes back as false, so it is turned into an exception here.
        // Otherwise the set-up would pass with a law that has no data behind it.
        if (!tpx::VinculoCarpeta(*base, Perfil(ley), texto, ruta)) throw tpx::ErrorTpx("no se vinculó " + texto);
    }
}

// The demo is built once per suite, while each test opens its own connection to the same database
// file. Whatever one test writes there, such as the `Manchas` row of a stored print, is still
// there for the tests that run later, so no test may count on a fresh file.
class Lote : public ::testing::Test {
protected:
    // gtest runs this once for each suite built on the fixture, so the plain Lote tests and the
    // LoteIgualdad cases each work on a demo generated anew.
    static void SetUpTestSuite() {
        carpetaDemo = new prueba::CarpetaTemporal;
        // A failed set-up must fail every test: gtest would only mark them skipped.
        try {
            ArmoDemo();
        } catch (const std::exception& e) {
            fallaDemo = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete carpetaDemo;
        carpetaDemo = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test reaches Base() with
        // base_ still empty.
        ASSERT_TRUE(fallaDemo.empty()) << fallaDemo;
        base_ = tpx::BaseDatos::Abrir(ArchivoBase());
    }
    tpx::BaseDatos& Base() { return *base_; }

    std::unique_ptr<tpx::BaseDatos> base_;
};

// Keeps every copy of every plan, by plan.
class FabricaColectora : public tpx::FabricaDestinos {
public:
    // Copies gather in the destination's own vector and reach the factory only in Termino. Agrego
    // therefore takes no lock, which holds as long as one thread feeds a given destination, and a
    // destination that is never finished leaves no entry in planes.
    struct Destino : tpx::DestinoCupones {
        // A reference, so the factory has to outlive every destination it hands out.
        FabricaColectora& f;
        std::int64_t p;
        std::vector<tpx::DatosInforme> copias;
        Destino(FabricaColectora& fabrica, std::int64_t pres) : f(fabrica), p(pres) {}
        void Agrego(const tpx::DatosInforme& d) override { copias.push_back(d); }
        fs::path Termino() override {
            // The lock is the factory's, since planes is shared by the destinations of all
            // workers.
            std::lock_guard<std::mutex> l(f.mutex);
            f.planes[p] = std::move(copias);
            // A made-up path with no file behind it. The refusals test looks for this same text in
            // the summary row.
            return "plan-" + std::to_string(p);
        }
    };
    std::unique_ptr<tpx::DestinoCupones> Abro(std::int64_t p) override {
        std::lock_guard<std::mutex> l(mutex);
        ++abiertos;
        return std::make_unique<Destino>(*this, p);
    }
    std::mutex mutex;
    std::map<std::int64_t, std::vector<tpx::DatosInforme>> planes;
    // Counts requests for a destination, finished or not, which lets a test show that refused
    // plans never asked for one.
    int abiertos = 0;
};

// One text file per plan in a folder: a line per copy (plan, installment, copy label, amount),
// written whole under a hidden name and renamed at the end, as the PDF writer does.
class FabricaArchivos : public tpx::FabricaDestinos {
public:
    explicit FabricaArchivos(fs::path carpeta) : carpeta_(std::move(carpeta)) {}
    // The name depends on the plan number alone, so plan 1500 is 1500.txt in every run. The resume
    // test relies on this to match the files of the first run with the rows of the second.
    fs::path Nombre(std::int64_t p) const { return carpeta_ / (std::to_string(p) + ".txt"); }
    struct Destino : tpx::DestinoCupones {
        tpx::ArchivoNuevo archivo;
        explicit Destino(fs::path nombre) : archivo(std::move(nombre)) {}
        // One line per call, so a plan with 12 installments and both copies ends with 24 lines.
        // The tests use that count to tell a whole file from a partial one.
        void Agrego(const tpx::DatosInforme& d) override {
            auto f = tpx::LeoRanuras(d.Ranuras);
            const std::string linea = f["fPres"] + ";" + f["fCuota"] + ";" + f["fCopia"] + ";" + f["fTotPagar"] + "\n";
            archivo.Escribo(linea.data(), linea.size());
        }
        fs::path Termino() override {
            // Until this call no file bears the plan's final name, which is why listing the folder
            // after a cancelled batch is a fair check for partial files.
            archivo.Confirmo();
            return archivo.Destino();
        }
    };
    std::unique_ptr<tpx::DestinoCupones> Abro(std::int64_t p) override {
        // With two workers, Abro can be called from both at once, and inserting into the set is
        // not thread-safe by itself.
        std::lock_guard<std::mutex> l(mutex_);
        abiertos.insert(p);
        return std::make_unique<Destino>(Nombre(p));
    }
    // Plans for which a destination was requested through this Abro. Tests read it without the
    // lock, after CorroLote has returned or thrown.
    std::set<std::int64_t> abiertos;

private:
    fs::path carpeta_;
    std::mutex mutex_;
};

// Takes every number from the first to the last, both included, so the list also holds the plans
// that are refused. Callers must expect some of them to give no coupon.
std::vector<std::int64_t> PlanesDemo() {
    std::vector<std::int64_t> planes;
    for (std::int64_t p = tpx::Demo::PresFinanciada; p <= tpx::Demo::PresUltima; ++p) planes.push_back(p);
    return planes;
}

// A file that cannot be opened gives an empty list, not an error, so a missing file shows up as a
// wrong line count. The newline that ends the last line adds no extra element.
std::vector<std::string> LineasDe(const fs::path& archivo) {
    std::ifstream in(archivo);
    std::vector<std::string> lineas;
    for (std::string l; std::getline(in, l);) lineas.push_back(l);
    return lineas;
}

// Copies the rows out as values, so two states of the table can be compared with ==. The query
// sets no order, which is enough for the single row its caller asserts.
std::vector<std::vector<tpx::Valor>> FilasManchas(tpx::BaseDatos& base) {
    std::vector<std::vector<tpx::Valor>> filas;
    for (auto r = base.AbrirResultado("SELECT NPRESEN, barra, mancha FROM Manchas"); !r.Fin(); r.Siguiente())
        filas.push_back({r.Campo("NPRESEN"), r.Campo("barra"), r.Campo("mancha")});
    return filas;
}

// The date is part of the case, so amounts that depend on it do not change with the day the tests
// run.
struct CasoIgualdad {
    const char* nombre;
    int ley;
    bool conInteres;
    tpx::Fecha hoy;
    bool todosLosPlanes;  // else the demo's named plans only (the stored prints are slow)
};

// gtest finds this overload through the argument's namespace and prints the case name in failure
// messages in place of the raw bytes of the struct.
void PrintTo(const CasoIgualdad& c, std::ostream* os) { *os << c.nombre; }

// Lote already derives from testing::Test, so only the parameter interface is added. Using
// TestWithParam would bring in a second Test base.
class LoteIgualdad : public Lote, public ::testing::WithParamInterface<CasoIgualdad> {};

}  // namespace

// Every coupon of every demo plan's booklet equals the single stored print of that
// installment: the whole report input (slots and coupon row, bar text and symbol included).
TEST_P(LoteIgualdad, CadaCuponDelTalonarioEsElCuponSuelto) {
    const CasoIgualdad& c = GetParam();
    const tpx::PerfilLey& perfil = Perfil(c.ley);
    // Consulta writes its symbol file here. The folder serves every print of the test, so
    // mancha.bmp has to be read before the next Consulta replaces it.
    prueba::CarpetaTemporal programa;
    tpx::OpcionesLote opciones;
    opciones.ConInteres = c.conInteres;
    opciones.Hoy = c.hoy;
    int comparados = 0;
    std::set<std::int64_t> planesConCupones;
    for (std::int64_t pres : PlanesDemo()) {
        // The short cases stop at this plan number: every plan from it upwards is left out.
        if (!c.todosLosPlanes && pres >= tpx::Demo::PresCientoVeinteCuotas) continue;
        const auto cuotas = tpx::CuotasDelPlan(Base(), perfil, pres);
        // The installments found in the tables must match the count the demo generator states for
        // the plan. Without this, a booklet and a list that both lacked the same installment would
        // still agree.
        ASSERT_EQ(cuotas.size(), static_cast<std::size_t>(tpx::CuotasDe(pres))) << pres;
        // A new factory for each plan, so planes holds at most this plan's copies.
        FabricaColectora fabrica;
        tpx::FilaResumen fila;
        std::vector<tpx::CuotaRechazada> rechazadas;
        // True is expected for the refused plans as well: their refusals arrive in rechazadas, not
        // in the return value.
        ASSERT_TRUE(tpx::ArmoTalonario(Base(), perfil, {pres, cuotas}, opciones, fabrica, fila, rechazadas));
        // For a plan that opened no destination the subscript creates an empty vector, and the
        // closing check of k against its size then compares zero with zero.
        const auto& copias = fabrica.planes[pres];
        // Index into copias, moved forward by two for each accepted installment and not at all for
        // a refused one. With installments 1, 2, 3 and 2 refused, installment 1 uses positions 0
        // and 1, installment 3 uses 2 and 3, and k ends at 4.
        std::size_t k = 0;
        tpx::Moneda total;
        for (std::int64_t cuota : cuotas) {
            const bool rechazada = std::any_of(rechazadas.begin(), rechazadas.end(),
                                               [&](const auto& r) { return r.Cuota == cuota; });
            std::vector<tpx::DatosInforme> sueltas;
            tpx::ValoresCupon v;
            tpx::SolicitudCupon s{.Base = Base(),
                                  .Perfil = perfil,
                                  .Presentacion = pres,
                                  .Cuota = cuota,
                                  .CarpetaPrograma = programa.Ruta(),
                                  .ConInteres = c.conInteres,
                                  .Hoy = c.hoy};
            // A single print can be refused in two places: by this check beforehand, or by an
            // ErrorTpx thrown from Consulta. Either one counts as not built, and the booklet must
            // have refused exactly the same installments.
            const bool verificada = tpx::VerificoCuota(Base(), perfil, pres, cuota) == tpx::Rechazo::Ninguno;
            bool armada = verificada;
            if (verificada) {
                try {
                    tpx::Consulta(s, v, "I", [&](const tpx::DatosInforme& d) { sueltas.push_back(d); });
                } catch (const tpx::ErrorTpx&) {
                    armada = false;
                }
            }
            ASSERT_EQ(rechazada, !armada) << pres << "/" << cuota;
            if (!armada) continue;
            ASSERT_EQ(sueltas.size(), 2u);
            // The copies are read below by unchecked subscript, so a booklet that came up short
            // has to stop the test here.
            ASSERT_LE(k + 2, copias.size());
            for (int e = 0; e < 2; ++e, ++k) {
                SCOPED_TRACE(std::to_string(pres) + "/" + std::to_string(cuota) + " copia " + std::to_string(e));
                EXPECT_EQ(copias[k].Ranuras, sueltas[e].Ranuras);
                EXPECT_EQ(copias[k].Fila, sueltas[e].Fila);
                const tpx::Valor* mancha = tpx::BuscoCampo(copias[k], "mancha");
                ASSERT_NE(mancha, nullptr);
                ASSERT_TRUE(mancha->EsBytes());
                // The stored picture is the symbol file the single print wrote.
                const std::string bmp = prueba::LeoArchivo(programa.Ruta() / "mancha.bmp");
                EXPECT_EQ(std::string(mancha->ABytes().begin(), mancha->ABytes().end()), bmp);
                EXPECT_EQ(tpx::BuscoCampo(copias[k], "c1")->ATexto(), v.TextoBarra);
            }
            // The summary adds the totals as the coupons print them.
            EXPECT_EQ(tpx::LeoRanuras(sueltas[0].Ranuras).at("fTotPagar"), tpx::Formato(v.TotalImpreso, "0.00"));
            total += v.TotalImpreso;
            // Counted so that the end of the test can demand a minimum. If both sides refused
            // everything, each comparison above would be skipped and the test would pass without
            // proving anything.
            ++comparados;
            planesConCupones.insert(pres);
        }
        // Every copy has been matched, so the booklet holds nothing beyond the accepted
        // installments.
        EXPECT_EQ(k, copias.size()) << pres;
        // The summary counts coupons, not copies: 12 installments give Cuotas 12 and 24 collected
        // copies.
        EXPECT_EQ(fila.Cuotas * 2, static_cast<int>(copias.size()));
        EXPECT_EQ(fila.Total, total) << pres;
    }
    // The demo's refused plans are there, and every other plan gave its coupons.
    EXPECT_GT(comparados, c.todosLosPlanes ? 500 : 100);
    EXPECT_FALSE(planesConCupones.count(tpx::Demo::PresNoFinanciada));
    EXPECT_FALSE(planesConCupones.count(tpx::Demo::PresLocalidadInexistente));
    EXPECT_TRUE(planesConCupones.count(tpx::Demo::PresFinanciada));
    // The short cases skip this plan in the loop, so only the full ones can expect it.
    if (c.todosLosPlanes) {
        EXPECT_TRUE(planesConCupones.count(tpx::Demo::PresCientoVeinteCuotas));
    }
}

// The closing lambda turns each case name into part of the test name. gtest requires these to be
// unique and free of spaces and punctuation, so a new case needs a plain alphanumeric name.
INSTANTIATE_TEST_SUITE_P(Leyes, LoteIgualdad, ::testing::Values(
    CasoIgualdad{"Ley4798ConInteres", 4798, true, {2024, 2, 1}, true},
    CasoIgualdad{"Ley4884ConInteres", 4884, true, {2024, 2, 1}, true},
    CasoIgualdad{"Ley4798SinInteresVencidas", 4798, false, {2025, 6, 1}, false},
    CasoIgualdad{"Ley4884SinInteresVencidas", 4884, false, {2025, 6, 1}, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// One copy only: the taxpayer's is the single print's second copy, the agency's its first.
TEST_F(Lote, EjemplaresSueltos) {
    for (int ley : prueba::NumerosDeLeyes()) {
        const tpx::PerfilLey& perfil = Perfil(ley);
        prueba::CarpetaTemporal programa;
        // The installments are not consecutive, so the results have to be matched by their
        // position in this list: installment 36 is at index 2.
        const tpx::PlanDelLote plan{tpx::Demo::PresNombreEnie, {1, 2, 36}, {}};
        std::map<tpx::Ejemplares, std::vector<tpx::DatosInforme>> porEjemplar;
        for (auto e : {tpx::Ejemplares::Contribuyente, tpx::Ejemplares::Agencia}) {
            tpx::OpcionesLote opciones;
            opciones.Ejemplares = e;
            opciones.Hoy = {2024, 2, 1};
            FabricaColectora fabrica;
            tpx::FilaResumen fila;
            std::vector<tpx::CuotaRechazada> rechazadas;
            ASSERT_TRUE(tpx::ArmoTalonario(Base(), perfil, plan, opciones, fabrica, fila, rechazadas));
            // A refused installment would leave no copy and shift the later ones, and index i
            // would then compare different installments.
            EXPECT_TRUE(rechazadas.empty());
            porEjemplar[e] = fabrica.planes[plan.Presentacion];
            // One copy for each of the three installments, where both copies would give six.
            ASSERT_EQ(porEjemplar[e].size(), 3u);
        }
        for (std::size_t i = 0; i < plan.Cuotas.size(); ++i) {
            std::vector<tpx::DatosInforme> sueltas;
            tpx::ValoresCupon v;
            tpx::SolicitudCupon s{.Base = Base(),
                                  .Perfil = perfil,
                                  .Presentacion = plan.Presentacion,
                                  .Cuota = plan.Cuotas[i],
                                  .CarpetaPrograma = programa.Ruta(),
                                  .ConInteres = true,
                                  .Hoy = {2024, 2, 1}};
            tpx::Consulta(s, v, "I", [&](const tpx::DatosInforme& d) { sueltas.push_back(d); });
            ASSERT_EQ(sueltas.size(), 2u);
            EXPECT_EQ(porEjemplar[tpx::Ejemplares::Agencia][i].Ranuras, sueltas[0].Ranuras);
            EXPECT_EQ(porEjemplar[tpx::Ejemplares::Agencia][i].Fila, sueltas[0].Fila);
            EXPECT_EQ(porEjemplar[tpx::Ejemplares::Contribuyente][i].Ranuras, sueltas[1].Ranuras);
            EXPECT_EQ(porEjemplar[tpx::Ejemplares::Contribuyente][i].Fila, sueltas[1].Fila);
        }
    }
}

// A booklet and a batch read only: the local database file stays byte for byte as it was,
// `Manchas` keeps its row, and no symbol file appears.
TEST_F(Lote, NadaSeEscribeEnLaBaseLocal) {
    prueba::CarpetaTemporal programa;
    // A stored print first, so `Manchas` has a row of another plan to keep.
    {
        tpx::ValoresCupon v;
        tpx::SolicitudCupon s{.Base = Base(),
                              .Perfil = Perfil(4798),
                              .Presentacion = tpx::Demo::PresApostrofe,
                              .Cuota = 1,
                              .CarpetaPrograma = programa.Ruta(),
                              .ConInteres = true,
                              .Hoy = {2024, 2, 1}};
        // This single print is the one step here that is meant to write: it leaves the `Manchas`
        // row and the symbol file. The callback drops the copies because only those side effects
        // matter.
        tpx::Consulta(s, v, "P", [](const tpx::DatosInforme&) {});
    }
    const auto manchasAntes = FilasManchas(Base());
    ASSERT_EQ(manchasAntes.size(), 1u);
    // Taken after the stored print, so the print's own changes are already part of the reference.
    const std::string bytesAntes = prueba::LeoArchivo(ArchivoBase());
    const auto actual = fs::current_path();
    // CorroLote is given no program folder, so a symbol file written under a relative name would
    // land in the current one. Moving there makes such a file visible to the check below.
    fs::current_path(programa.Ruta());
    // The stored print left its own symbol file in this folder. Unless it is removed first, the
    // later check would find it and blame the batches.
    fs::remove(programa.Ruta() / "mancha.bmp");
    for (int ley : prueba::NumerosDeLeyes()) {
        FabricaColectora fabrica;
        tpx::OpcionesLote opciones;
        std::vector<tpx::PlanDelLote> planes;
        for (std::int64_t p : {tpx::Demo::PresFinanciada, tpx::Demo::PresApostrofe, tpx::Demo::PresCuitNulo})
            planes.push_back({p, tpx::CuotasDelPlan(Base(), Perfil(ley), p)});
        const auto r = tpx::CorroLote(Base(), Perfil(ley), planes, fabrica, opciones);
        EXPECT_EQ(r.Filas.size(), 3u);
        EXPECT_EQ(fabrica.planes.size(), 3u);
    }
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes out of scope.
    fs::current_path(actual);
    EXPECT_FALSE(fs::exists(programa.Ruta() / "mancha.bmp"));
    EXPECT_EQ(FilasManchas(Base()), manchasAntes);
    // Compared as a plain boolean so that a failure prints the short message and not the contents
    // of a binary file.
    EXPECT_TRUE(prueba::LeoArchivo(ArchivoBase()) == bytesAntes) << "la base local cambió";
}

// Refused installments are listed with the request's message and skipped; the plan's other
// installments still go out, and a plan with none opens no destination.
TEST_F(Lote, CuotasRechazadasSeListanYSeSaltan) {
    const tpx::PerfilLey& perfil = Perfil(4884);
    const std::vector<tpx::PlanDelLote> planes{
        {tpx::Demo::PresFinanciada, {1, 13, 2}, {}},
        {tpx::Demo::PresNoFinanciada, tpx::CuotasDelPlan(Base(), perfil, tpx::Demo::PresNoFinanciada), {}},
        {tpx::Demo::PresLocalidadInexistente, {1, 2}, {}},
        {tpx::Demo::PresFinanciada, {0}, {}},
        {0, {1}, {}},
        {tpx::Demo::PresBorrada, {1}, {}},
        // Numbers the window's boxes never take: negative, or too many digits.
        {-5, {1}, {}},
        {1234567, {1}, {}},
        {tpx::Demo::PresFinanciada, {-2, 1000}, {}},
    };
    // This plan has installments in the tables even though it cannot be printed. All six must
    // appear one by one in the list of refusals checked at the end.
    ASSERT_EQ(planes[1].Cuotas.size(), 6u);
    FabricaColectora fabrica;
    tpx::OpcionesLote opciones;
    const auto r = tpx::CorroLote(Base(), perfil, planes, fabrica, opciones);
    ASSERT_EQ(r.Filas.size(), planes.size());
    EXPECT_FALSE(r.Cancelado);
    // Only the first of the nine entries has an installment that can be printed. The other eight
    // must be settled without asking for a destination.
    EXPECT_EQ(fabrica.abiertos, 1);

    // From installments 1, 13 and 2 only 13 is refused, which leaves two coupons and, with both
    // copies, the four collected pages checked below.
    EXPECT_EQ(r.Filas[0].Cuotas, 2);
    EXPECT_EQ(r.Filas[0].Archivo, "plan-" + std::to_string(tpx::Demo::PresFinanciada));
    // When part of the plan goes out, the note names the refused installment. When the whole plan
    // is refused, the rows below carry the bare message, and the last row shows it once although
    // both of its installments were refused.
    EXPECT_EQ(r.Filas[0].Observacion, "Cuota 13: Cuota inexistente.");
    EXPECT_EQ(fabrica.planes[tpx::Demo::PresFinanciada].size(), 4u);
    EXPECT_EQ(r.Filas[1].Observacion, "La modalidad de pago de presentación no es financiado.");
    EXPECT_NE(r.Filas[2].Observacion.find("999999"), std::string::npos) << r.Filas[2].Observacion;
    EXPECT_EQ(r.Filas[3].Observacion, "Debe ingresar un Nro.de Cuota valido");
    EXPECT_EQ(r.Filas[4].Observacion, "Debe ingresar un Nro.Presentación valido");
    EXPECT_EQ(r.Filas[5].Observacion, "Presentación inexistente.");
    EXPECT_EQ(r.Filas[6].Observacion, "Debe ingresar un Nro.Presentación valido");
    EXPECT_EQ(r.Filas[7].Observacion, "Debe ingresar un Nro.Presentación valido");
    EXPECT_EQ(r.Filas[8].Observacion, "Debe ingresar un Nro.de Cuota valido");
    for (std::size_t i = 1; i < r.Filas.size(); ++i) {
        EXPECT_EQ(r.Filas[i].Cuotas, 0) << i;
        EXPECT_TRUE(r.Filas[i].Archivo.empty()) << i;
    }
    // Every refusal, in plan and installment order.
    std::vector<std::pair<std::int64_t, std::int64_t>> listadas;
    for (const auto& x : r.Rechazadas) listadas.push_back({x.Presentacion, x.Cuota});
    std::vector<std::pair<std::int64_t, std::int64_t>> esperadas{{tpx::Demo::PresFinanciada, 13}};
    for (auto c : planes[1].Cuotas) esperadas.push_back({tpx::Demo::PresNoFinanciada, c});
    esperadas.insert(esperadas.end(), {{tpx::Demo::PresLocalidadInexistente, 1},
                                       {tpx::Demo::PresLocalidadInexistente, 2},
                                       {tpx::Demo::PresFinanciada, 0}, {0, 1}, {tpx::Demo::PresBorrada, 1},
                                       {-5, 1}, {1234567, 1}, {tpx::Demo::PresFinanciada, -2},
                                       {tpx::Demo::PresFinanciada, 1000}});
    // Sixteen pairs in all. The plan that appears in three entries is reported separately for each
    // one, because the batch gives a row per entry and does not merge equal plan numbers.
    EXPECT_EQ(listadas, esperadas);
}

namespace {

// The expected enumeration, read straight from the files: live financed plans and their
// installments due in the period.
std::vector<tpx::PlanDelLote> PlanesEsperados(int ley, tpx::Fecha desde, tpx::Fecha hasta, std::int64_t planDesde,
                                              std::int64_t planHasta) {
    const tpx::PerfilLey& perfil = Perfil(ley);
    const std::string z = perfil.PrefijoTablas;
    const fs::path datos = carpetaDemo->Ruta() / ("Ley" + std::to_string(ley)) / "Datos";
    // Reads the tables with the file reader, without going through the database module, so the
    // expected result does not depend on the query being tested.
    tpx::LectorDbf pres(datos / (z + "Pres.dbf")), cuo(datos / (z + "Cuo.dbf"));
    // Column positions are looked up through the law's profile, so the same code serves the tables
    // of both laws.
    auto indice = [&](const tpx::LectorDbf& l, tpx::TablaLey tabla, const char* codigo) {
        return prueba::IndiceColumna(l, perfil, tabla, codigo);
    };
    std::set<std::int64_t> financiados;
    const std::size_t iPres = indice(pres, tpx::TablaLey::Pres, "nPresen"), iPago = indice(pres, tpx::TablaLey::Pres, "nCodPago");
    for (const auto& f : pres.LeoTodo())
        if (!f[iPago].EsNulo() && f[iPago].ADouble() == 2) financiados.insert(f[iPres].AEntero());
    // The map and its sets put plans and installments in ascending order and drop repeats. The
    // test compares whole vectors, so PlanesConVencimiento has to return that same order.
    std::map<std::int64_t, std::set<std::int64_t>> porPlan;
    const std::size_t cPres = indice(cuo, tpx::TablaLey::Cuo, "nPresen"), cCuota = indice(cuo, tpx::TablaLey::Cuo, "nCuota"),
                      cVenc = indice(cuo, tpx::TablaLey::Cuo, "fVencim");
    for (const auto& f : cuo.LeoTodo()) {
        const std::int64_t p = f[cPres].AEntero();
        if (!financiados.count(p) || f[cVenc].EsNulo()) continue;
        // A zero limit means no limit on that side: 100120 and 0 keep every plan from 100120
        // upwards.
        if ((planDesde && p < planDesde) || (planHasta && p > planHasta)) continue;
        const tpx::Fecha v = f[cVenc].AFecha();
        // Both ends of the period are included. With 2024-03-10 as start and end, an installment
        // due that day is neither before the first nor after the last, so it stays.
        if (v < desde || hasta < v) continue;
        porPlan[p].insert(f[cCuota].AEntero());
    }
    std::vector<tpx::PlanDelLote> r;
    for (const auto& [p, cuotas] : porPlan) r.push_back({p, {cuotas.begin(), cuotas.end()}});
    return r;
}

}  // namespace

TEST_F(Lote, CuotasQueVencenEnUnPeriodo) {
    // The periods sit tightly around the 10th. From 10 March to 9 April takes in the March date
    // only, from 11 March to 10 April the April date only, and from 11 March to 9 April neither. A
    // bound wrongly treated as exclusive would change at least one of these results.
    struct Caso {
        const char* nombre;
        tpx::Fecha desde, hasta;
        std::int64_t planDesde, planHasta;
    };
    // The demo's installments fall due on the 10th of each month.
    const Caso casos[] = {
        {"todo 2024", {2024, 1, 1}, {2024, 12, 31}, 0, 0},
        {"un solo día, primero y último", {2024, 3, 10}, {2024, 3, 10}, 0, 0},
        {"empieza el día del vencimiento", {2024, 3, 10}, {2024, 4, 9}, 0, 0},
        {"termina el día del vencimiento", {2024, 3, 11}, {2024, 4, 10}, 0, 0},
        {"ninguna vence", {2024, 3, 11}, {2024, 4, 9}, 0, 0},
        {"período al revés", {2024, 4, 10}, {2024, 3, 10}, 0, 0},
        {"rango de planes", {2024, 1, 1}, {2026, 12, 31}, 100113, 100130},
        {"un plan", {2020, 1, 1}, {2040, 12, 31}, tpx::Demo::PresFinanciada, tpx::Demo::PresFinanciada},
        {"sólo desde", {2024, 6, 1}, {2024, 8, 31}, 100120, 0},
    };
    for (int ley : prueba::NumerosDeLeyes()) {
        for (const auto& c : casos) {
            SCOPED_TRACE(std::to_string(ley) + " " + c.nombre);
            const auto obtenidos = tpx::PlanesConVencimiento(Base(), Perfil(ley), c.desde, c.hasta, c.planDesde, c.planHasta);
            const auto esperados = PlanesEsperados(ley, c.desde, c.hasta, c.planDesde, c.planHasta);
            EXPECT_TRUE(obtenidos == esperados) << obtenidos.size() << " planes contra " << esperados.size();
            // The case name decides the expectation: a name that starts with "ninguna" or
            // "período" must give no plans, and any other must give some. Keep this in mind when
            // renaming or adding a case. The check for some plans also stops two empty lists from
            // passing as equal.
            if (std::string(c.nombre).rfind("ninguna", 0) == 0 || std::string(c.nombre).rfind("período", 0) == 0) {
                EXPECT_TRUE(obtenidos.empty());
            } else {
                EXPECT_FALSE(obtenidos.empty());
            }
            for (const auto& p : obtenidos) {
                EXPECT_NE(p.Presentacion, tpx::Demo::PresNoFinanciada);
                EXPECT_NE(p.Presentacion, tpx::Demo::PresPagoNulo);
                EXPECT_NE(p.Presentacion, tpx::Demo::PresBorrada);
            }
        }
    }
    // The single day holds the financed plan's first installment (due 2024-03-10 in law 4798).
    const auto dia = tpx::PlanesConVencimiento(Base(), Perfil(4798), {2024, 3, 10}, {2024, 3, 10});
    // The list must be exactly installment 1, so another installment of the plan slipping into
    // that day would fail too.
    EXPECT_TRUE(std::any_of(dia.begin(), dia.end(), [](const auto& p) {
        return p.Presentacion == tpx::Demo::PresFinanciada && p.Cuotas == std::vector<std::int64_t>{1};
    }));
}

// A range of plans in a moratorium too big for the module to sample whole: its installments are
// read through the plan number's index, each with its plan, and no others.
TEST(LoteGrande, UnRangoDePlanesNoLeeLasDemasCuotas) {
    prueba::CarpetaTemporal carpeta;
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    const fs::path sistema = carpeta.Ruta() / "Ley4798";
    // These give 36,000 installments, against which the number of records read is measured below.
    constexpr int Planes = 3000, Cuotas = 12;
    tpx::GeneroMoratoriaGrande(sistema / "Datos", perfil, Planes, Cuotas, 1);
    tpx::BaseDatos::Crear(carpeta.Ruta() / "Marbeq.db");
    // Declared after the temporary folder and so destroyed before it, which closes the database
    // while its file still exists.
    auto base = tpx::BaseDatos::Abrir(carpeta.Ruta() / "Marbeq.db");
    std::string ruta, texto = sistema.string();
    tpx::CargoCamino(*base, perfil, ruta);
    ASSERT_TRUE(tpx::VinculoCarpeta(*base, perfil, texto, ruta));

    // Both ends count, so the first range is one plan and the second is 301.
    for (const auto& [desde, hasta] : {std::pair{1500, 1500}, std::pair{100, 400}}) {
        SCOPED_TRACE(std::to_string(desde) + "-" + std::to_string(hasta));
        // The module's counters keep adding up, so the cost of one query is the difference between
        // a reading before it and one after.
        const auto antes = tpx::ContadoresModuloDbase();
        // A century-wide period, so the plan range is the only thing that narrows the result.
        const auto planes = tpx::PlanesConVencimiento(*base, perfil, {2000, 1, 1}, {2099, 12, 31}, desde, hasta);
        const auto leidos = tpx::ContadoresModuloDbase().RegistrosLeidos - antes.RegistrosLeidos;
        ASSERT_EQ(planes.size(), static_cast<std::size_t>(hasta - desde + 1));
        for (const auto& p : planes) EXPECT_EQ(p.Cuotas.size(), static_cast<std::size_t>(Cuotas)) << p.Presentacion;
        EXPECT_EQ(planes.front().Presentacion, desde);
        // Allows two reads per installment returned: 24 for the single plan and 7,224 for the 301
        // plans. Reading all 36,000 installments would break the limit in both cases.
        EXPECT_LE(leidos, 2u * planes.size() * Cuotas);
    }
}

TEST_F(Lote, CuotasDeUnPlanEnUnRango) {
    const tpx::PerfilLey& perfil = Perfil(4798);
    const auto p = tpx::Demo::PresCientoVeinteCuotas;
    EXPECT_EQ(tpx::CuotasDelPlan(Base(), perfil, p).size(), 120u);
    EXPECT_EQ(tpx::CuotasDelPlan(Base(), perfil, p, 99, 101), (std::vector<std::int64_t>{99, 100, 101}));
    // With no upper bound the range runs to the plan's last installment, here 118, 119 and 120. A
    // range beyond the last one, or a deleted plan, gives an empty list and not an error, as the
    // lines below check.
    EXPECT_EQ(tpx::CuotasDelPlan(Base(), perfil, p, 118).size(), 3u);
    EXPECT_EQ(tpx::CuotasDelPlan(Base(), perfil, p, 0, 2), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(tpx::CuotasDelPlan(Base(), perfil, p, 121).empty());
    EXPECT_TRUE(tpx::CuotasDelPlan(Base(), perfil, tpx::Demo::PresBorrada).empty());
}

// Two workers give the same files and the same summary as one.
TEST_F(Lote, DosObrerosComoUno) {
    const tpx::PerfilLey& perfil = Perfil(4884);
    std::vector<tpx::PlanDelLote> planes;
    for (std::int64_t p : PlanesDemo()) planes.push_back({p, tpx::CuotasDelPlan(Base(), perfil, p, 1, 14), {}});
    std::map<int, std::string> resumen;
    std::map<int, std::map<std::string, std::vector<std::string>>> archivos;
    for (int obreros : {1, 2}) {
        prueba::CarpetaTemporal salida;
        FabricaArchivos fabrica(salida.Ruta());
        tpx::OpcionesLote opciones;
        opciones.Obreros = obreros;
        opciones.Hoy = {2024, 5, 1};
        opciones.ArchivoResumen = salida.Ruta() / "resumen.csv";
        std::size_t ultimo = 0, total = 0;
        // The notice updates plain variables without a lock, so it relies on CorroLote delivering
        // notices one at a time. Requiring strict growth also checks that two workers never report
        // the same count or step back.
        opciones.AvisoAvance = [&](const tpx::Avance& a) {
            EXPECT_GT(a.Hechas, ultimo);
            ultimo = a.Hechas;
            total = a.Total;
        };
        const auto r = tpx::CorroLote(Base(), perfil, planes, fabrica, opciones);
        EXPECT_EQ(ultimo, total);
        EXPECT_FALSE(r.Cancelado);
        EXPECT_EQ(r.Filas.size(), planes.size());
        // Rows follow the order of the request, not the order in which the workers finish.
        for (std::size_t i = 0; i < r.Filas.size(); ++i) EXPECT_EQ(r.Filas[i].Presentacion, planes[i].Presentacion);
        resumen[obreros] = prueba::LeoArchivo(salida.Ruta() / "resumen.csv");
        // Names aside, the files' contents.
        for (const auto& e : fs::directory_iterator(salida.Ruta()))
            if (e.path().extension() == ".txt") archivos[obreros][e.path().filename().string()] = LineasDe(e.path());
        const std::string carpeta = salida.Texto();
        // The summary contains paths inside a temporary folder that differs in each round, so they
        // are replaced by a fixed mark before comparing. The loop ends because the mark does not
        // contain the path it replaces.
        for (std::size_t i; (i = resumen[obreros].find(carpeta)) != std::string::npos;)
            resumen[obreros].replace(i, carpeta.size(), "<salida>");
    }
    EXPECT_EQ(resumen[1], resumen[2]);
    EXPECT_EQ(archivos[1], archivos[2]);
    // Keeps two empty results from counting as equal.
    EXPECT_GT(archivos[1].size(), 30u);
}

// Cancelled halfway: only whole files are left, each with all its plan's coupons, and the
// summary lists exactly those plans. A rerun keeps them (the manifest says so) and builds the rest.
TEST_F(Lote, CanceladoYRetomado) {
    const tpx::PerfilLey& perfil = Perfil(4798);
    std::vector<tpx::PlanDelLote> planes;
    for (std::int64_t p : PlanesDemo()) planes.push_back({p, tpx::CuotasDelPlan(Base(), perfil, p), {}});
    prueba::CarpetaTemporal salida;
    const fs::path resumen = salida.Ruta() / "resumen.csv";
    // Atomic because the progress notice sets it while the batch, perhaps on another thread, reads
    // it through the pointer in the options.
    std::atomic<bool> cancelar{false};
    std::size_t total = 0;
    tpx::ResultadoLote primera;
    {
        // The inner block ends the life of the first factory and manifest before the rerun creates
        // its own on the same folder, as two separate runs of the program would.
        FabricaArchivos fabrica(salida.Ruta());
        tpx::ManifiestoLote manifiesto(salida.Ruta());
        // The same identifier goes into opciones.Corrida below, which ties the batch to the run
        // opened in the manifest.
        manifiesto.Empiezo({"primera", "la primera corrida"});
        tpx::OpcionesLote opciones;
        opciones.Hoy = {2024, 5, 1};
        opciones.ArchivoResumen = resumen;
        opciones.Manifiesto = &manifiesto;
        opciones.Corrida = "primera";
        opciones.Cancelar = &cancelar;
        opciones.AvisoAvance = [&](const tpx::Avance& a) {
            total = a.Total;
            // Uses >= so that the flag is still raised if no notice carries exactly 150.
            if (a.Hechas >= 150) cancelar = true;
        };
        primera = tpx::CorroLote(Base(), perfil, planes, fabrica, opciones);
    }
    ASSERT_TRUE(primera.Cancelado);
    ASSERT_GT(primera.Filas.size(), 0u);
    // Together with the check above, this confirms the batch really stopped halfway. With no rows,
    // or with all of them, the rest of the test would prove nothing.
    ASSERT_LT(primera.Filas.size(), planes.size());
    std::map<std::int64_t, std::size_t> cuotasDe;
    for (const auto& p : planes) cuotasDe[p.Presentacion] = p.Cuotas.size();
    std::set<std::string> conArchivo;
    for (const auto& f : primera.Filas) {
        // A refused plan has a summary row but no file, so there is nothing to measure.
        if (f.Archivo.empty()) continue;
        conArchivo.insert(f.Archivo.filename().string());
        // Whole: every installment of the plan, both copies.
        EXPECT_EQ(LineasDe(f.Archivo).size(), 2 * static_cast<std::size_t>(f.Cuotas)) << f.Presentacion;
        EXPECT_EQ(static_cast<std::size_t>(f.Cuotas), cuotasDe[f.Presentacion]) << f.Presentacion;
    }
    std::set<std::string> enCarpeta;
    // The summary and the manifest live in the same folder as the plans' files. The extension
    // leaves out the first and the name check the second.
    for (const auto& e : fs::directory_iterator(salida.Ruta()))
        if (e.path().extension() == ".txt" && e.path().filename() != tpx::ManifiestoLote::NombreArchivo)
            enCarpeta.insert(e.path().filename().string());
    // Equality works both ways: no file without a summary row, and no row that names a missing
    // file.
    EXPECT_EQ(enCarpeta, conArchivo) << "sólo archivos enteros";
    EXPECT_EQ(prueba::LeoArchivo(resumen), tpx::TextoResumen(primera.Filas));
    // The summary in plan order.
    for (std::size_t i = 1; i < primera.Filas.size(); ++i)
        EXPECT_LT(primera.Filas[i - 1].Presentacion, primera.Filas[i].Presentacion);

    // The rerun builds only the plans without a whole file.
    const std::map<std::string, std::vector<std::string>> antes = [&] {
        std::map<std::string, std::vector<std::string>> m;
        for (const auto& n : conArchivo) m[n] = LineasDe(salida.Ruta() / n);
        return m;
    }();
    FabricaArchivos fabrica(salida.Ruta());
    // A new object on the same folder, so what it knows of the first run has to come from what
    // that run left there.
    tpx::ManifiestoLote manifiesto(salida.Ruta());
    manifiesto.Empiezo({"segunda", "la segunda corrida"});
    tpx::OpcionesLote opciones;
    opciones.Hoy = {2024, 5, 1};
    opciones.ArchivoResumen = resumen;
    opciones.Manifiesto = &manifiesto;
    opciones.Corrida = "segunda";
    std::size_t hechas = 0;
    opciones.AvisoAvance = [&](const tpx::Avance& a) { hechas = a.Hechas; };
    const auto segunda = tpx::CorroLote(Base(), perfil, planes, fabrica, opciones);
    EXPECT_FALSE(segunda.Cancelado);
    // Kept plans count as done too: the rerun reaches the same total as the first run although it
    // builds fewer files.
    EXPECT_EQ(hechas, total);
    ASSERT_EQ(segunda.Filas.size(), planes.size());
    for (const auto& f : segunda.Filas) {
        const std::string nombre = std::to_string(f.Presentacion) + ".txt";
        // Three outcomes are possible: a file kept from the first run, a file built now, or a
        // refused plan with no file, for which neither branch checks anything.
        if (antes.count(nombre)) {
            EXPECT_TRUE(f.Conservado) << f.Presentacion;
            // Keeping a plan means never asking for its destination. Identical contents alone
            // would not tell a kept file from one rebuilt the same way.
            EXPECT_FALSE(fabrica.abiertos.count(f.Presentacion)) << f.Presentacion;
            EXPECT_EQ(LineasDe(salida.Ruta() / nombre), antes.at(nombre));
        } else if (!f.Archivo.empty()) {
            EXPECT_TRUE(fabrica.abiertos.count(f.Presentacion)) << f.Presentacion;
            EXPECT_EQ(LineasDe(f.Archivo).size(), 2 * cuotasDe[f.Presentacion]);
        }
    }
    EXPECT_EQ(prueba::LeoArchivo(resumen), tpx::TextoResumen(segunda.Filas));
}

// A destination that cannot be written (a missing folder, a full disk) stops the batch at once
// with the system's reason; one whose coupon fails otherwise loses that plan's file only, with
// the reason in its summary row, and the batch goes on.
TEST_F(Lote, DestinoQueNoSeEscribeDetieneElLoteYOtraFallaPierdeSoloSuPlan) {
    const tpx::PerfilLey& perfil = Perfil(4798);
    // Behaves as FabricaArchivos except for one plan, whose destination fails in one of two ways
    // chosen by falloDeDibujo. That plan never passes through the base Abro, so it is not recorded
    // in abiertos.
    struct Fabrica : FabricaArchivos {
        using FabricaArchivos::FabricaArchivos;
        fs::path faltante;
        bool falloDeDibujo = false;
        // Fails at the first copy with a general ErrorTpx, which stands for a fault of this coupon
        // and not of the disk.
        struct Rota : tpx::DestinoCupones {
            void Agrego(const tpx::DatosInforme&) override { throw tpx::ErrorTpx("El cupón no se pudo dibujar."); }
            fs::path Termino() override { return {}; }
        };
        std::unique_ptr<tpx::DestinoCupones> Abro(std::int64_t p) override {
            if (p == tpx::Demo::PresApostrofe) {
                if (falloDeDibujo) return std::make_unique<Rota>();
                return std::make_unique<Destino>(faltante / "100105.txt");
            }
            return FabricaArchivos::Abro(p);
        }
    };
    std::vector<tpx::PlanDelLote> planes;
    // The failing plan sits in the middle, so one plan before it and one after it show whether the
    // batch stopped or went on.
    for (std::int64_t p : {tpx::Demo::PresFinanciada, tpx::Demo::PresApostrofe, tpx::Demo::PresNombreEnie})
        planes.push_back({p, tpx::CuotasDelPlan(Base(), perfil, p), {}});
    tpx::OpcionesLote opciones;
    opciones.Hoy = {2024, 5, 1};
    // With a single worker the plans are taken one after another. With two, the third plan might
    // already be open when the second fails, and the check that it was never opened would depend
    // on timing.
    opciones.Obreros = 1;
    for (bool dibujo : {false, true}) {
        SCOPED_TRACE(dibujo ? "falla al dibujar" : "carpeta que falta");
        prueba::CarpetaTemporal salida;
        Fabrica fabrica(salida.Ruta());
        fabrica.faltante = salida.Ruta() / "no-existe";
        fabrica.falloDeDibujo = dibujo;
        if (!dibujo) {
            try {
                tpx::CorroLote(Base(), perfil, planes, fabrica, opciones);
                // Reached only if CorroLote returns normally. An exception of another type is not
                // caught below and fails the test as well.
                ADD_FAILURE() << "el lote siguió tras la falla del disco";
            } catch (const tpx::ErrorDisco& e) {
                // The message has to include the path, so the user can see which folder could not
                // be written.
                EXPECT_NE(std::string(e.what()).find("no-existe"), std::string::npos) << e.what();
            }
            EXPECT_FALSE(fabrica.abiertos.count(tpx::Demo::PresNombreEnie)) << "siguió con el plan siguiente";
            continue;
        }
        const auto r = tpx::CorroLote(Base(), perfil, planes, fabrica, opciones);
        ASSERT_EQ(r.Filas.size(), 3u);
        EXPECT_EQ(r.Filas[1].Cuotas, 0);
        EXPECT_TRUE(r.Filas[1].Archivo.empty());
        EXPECT_EQ(r.Filas[1].Observacion, "El cupón no se pudo dibujar.");
        // The neighbours on both sides of the failed plan must be complete, with every installment
        // and both copies.
        for (std::size_t i : {0u, 2u}) {
            EXPECT_EQ(static_cast<std::size_t>(r.Filas[i].Cuotas), planes[i].Cuotas.size());
            EXPECT_EQ(LineasDe(r.Filas[i].Archivo).size(), 2 * planes[i].Cuotas.size());
        }
    }
}
