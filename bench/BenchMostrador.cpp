// The clerk's desk at full size: law 4798's moratorium of 250k plans of 12 installments (3M
// installments), written once by the program's generator into a folder under the temporary
// directory (removed at the end), with a local database linked to it. What each keystroke in
// the request window asks for, in this process:
//   Ficha/plan            the plan typed: holder, payment mode and installments (LeoFichaPlan),
//                         a random plan each time, the indexes already built
//   Buscador/indice       the search's own index read from z729Pres.dbf (once per change of the file)
//   Buscador/nombre/...   a name search over the index: a common fragment, a rare one, none
//   Buscador/cuit/...     a CUIT search: with dashes (whole), a few digits
//   Vista/cuadernillo     the booklet preview of a 999-installment plan, both copies, three to a
//                         sheet (999 sheets, an installment each): opened and every sheet shown in turn (offscreen);
//                         the longest sheet's drawing (the window's longest stall) and the peak
//                         memory, the 1998 copies built by the engine included
//
//   build/bench/BenchMostrador [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "SoporteBench.h"
#include "common/Error.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/FichaPlan.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "forms/VistaPrevia.h"
#include "lote/Lote.h"
#include "report/PlantillaInforme.h"

namespace {

namespace fs = std::filesystem;

constexpr int CuotasPlanLargo = 999;

bench::Carpeta& Temporal() {
    static bench::Carpeta carpeta("mostrador");
    return carpeta;
}

struct Datos {
    std::unique_ptr<tpx::BaseDatos> Base;
    fs::path ArchivoPres;
    std::string Cuit;        // a plan's CUIT with dashes
    std::string NombreRaro;  // a plan's whole name
};

Datos& Comunes() {
    static Datos d;
    return d;
}

void Preparo() {
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    const fs::path sistema = Temporal().Ruta() / "Ley4798";
    fs::create_directories(sistema / "Datos");
    tpx::GeneroMoratoriaGrande(sistema / "Datos", perfil, bench::Presentaciones, bench::CuotasPorPlan,
                               bench::FilasPorPresentacion, CuotasPlanLargo);
    tpx::BaseDatos::Crear(Temporal().Ruta() / "Marbeq.db");
    Datos& d = Comunes();
    d.Base = tpx::BaseDatos::Abrir(Temporal().Ruta() / "Marbeq.db");
    std::string ruta, texto = sistema.string();
    tpx::CargoCamino(*d.Base, perfil, ruta);  // the law's row in Camino, which "Vincular" then sets
    if (!tpx::VinculoCarpeta(*d.Base, perfil, texto, ruta)) throw tpx::ErrorTpx("no se vinculó " + texto);
    d.ArchivoPres = sistema / "Datos" / perfil.ArchivoPresentaciones();
    const auto ficha = tpx::LeoFichaPlan(*d.Base, perfil, bench::Presentaciones / 2, tpx::Fecha::Hoy());  // builds the indexes
    if (!ficha) throw tpx::ErrorTpx("falta el plan del medio");
    d.Cuit = tpx::CuitConGuiones(ficha->Cuit);
    d.NombreRaro = ficha->Nombre;
}

void Ficha(benchmark::State& state) {
    std::mt19937 azar(17);
    std::uniform_int_distribution<std::int64_t> plan(1, bench::Presentaciones);
    std::size_t cuotas = 0;
    for (auto _ : state) {
        const auto f = tpx::LeoFichaPlan(*Comunes().Base, tpx::PerfilLey::Ley4798(), plan(azar), tpx::Fecha::Hoy());
        cuotas += f ? f->Cuotas.size() : 0;
    }
    state.counters["cuotas_por_plan"] = static_cast<double>(cuotas) / static_cast<double>(state.iterations());
    bench::MemoriaMaxima(state);
}
BENCHMARK(Ficha)->Name("Ficha/plan")->Unit(benchmark::kMillisecond);

void Indice(benchmark::State& state) {
    for (auto _ : state) {
        tpx::BuscadorPlanes b;
        b.Actualizo(Comunes().ArchivoPres, tpx::PerfilLey::Ley4798());
        benchmark::DoNotOptimize(b.Planes());
    }
    bench::MemoriaMaxima(state);
}
BENCHMARK(Indice)->Name("Buscador/indice")->Unit(benchmark::kMillisecond)->Iterations(3);

tpx::BuscadorPlanes& Buscador() {
    static tpx::BuscadorPlanes b;
    b.Actualizo(Comunes().ArchivoPres, tpx::PerfilLey::Ley4798());  // a look at the file's signature, as each keystroke does
    return b;
}

void Busqueda(benchmark::State& state, const std::string& texto) {
    std::size_t hallados = 0;
    for (auto _ : state) {
        bool hayMas = false;
        hallados = Buscador().Busco(texto, 200, &hayMas).size();
    }
    state.counters["hallados"] = static_cast<double>(hallados);
}

// Keeps every copy the engine builds, as the booklet window's run does for its preview.
class FabricaQueGuarda : public tpx::FabricaDestinos {
public:
    struct Destino : tpx::DestinoCupones {
        FabricaQueGuarda& f;
        explicit Destino(FabricaQueGuarda& fa) : f(fa) {}
        void Agrego(const tpx::DatosInforme& d) override {
            std::lock_guard<std::mutex> l(f.m);
            f.copias.push_back(d);
        }
        fs::path Termino() override { return {}; }
    };
    std::unique_ptr<tpx::DestinoCupones> Abro(std::int64_t) override { return std::make_unique<Destino>(*this); }
    std::mutex m;
    std::vector<tpx::DatosInforme> copias;
};

void VistaCuadernillo(benchmark::State& state) {
    const tpx::PlantillaInforme plantilla(fs::path(TPX_FUENTES) / "plantillas" / "SI404Tpx-talon.json");
    double maximoMs = 0;
    int hojas = 0;
    for (auto _ : state) {
        FabricaQueGuarda fabrica;
        tpx::PlanDelLote plan{bench::Presentaciones + 1, {}};
        for (int c = 1; c <= CuotasPlanLargo; ++c) plan.Cuotas.push_back(c);
        tpx::OpcionesLote opciones;
        opciones.Obreros = 1;
        tpx::CorroLote(*Comunes().Base, tpx::PerfilLey::Ley4798(), {plan}, fabrica, opciones);
        tpx::VistaHojas vista(nullptr, plantilla, fabrica.copias);
        vista.resize(900, 1000);
        vista.show();
        QApplication::processEvents();
        hojas = vista.Hojas();
        for (int h = 1; h <= hojas; ++h) {
            QElapsedTimer reloj;
            reloj.start();
            vista.MuestroHoja(h);
            vista.repaint();
            maximoMs = std::max(maximoMs, static_cast<double>(reloj.nsecsElapsed()) / 1e6);
        }
        if (!vista.Falla().empty()) state.SkipWithError(vista.Falla().c_str());
        if (vista.Imagen().isNull()) state.SkipWithError("no se dibujó ninguna hoja");
    }
    state.counters["hojas"] = hojas;
    state.counters["hoja_mas_lenta_ms"] = maximoMs;
    bench::MemoriaMaxima(state);
}
BENCHMARK(VistaCuadernillo)->Name("Vista/cuadernillo")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication aplicacion(argc, argv);
    benchmark::RegisterBenchmark("Buscador/nombre/comun", [](benchmark::State& s) { Busqueda(s, "mar"); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Buscador/nombre/entero", [](benchmark::State& s) { Busqueda(s, Comunes().NombreRaro); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Buscador/nombre/ninguno", [](benchmark::State& s) { Busqueda(s, "qxzqxz"); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Buscador/cuit/entero", [](benchmark::State& s) { Busqueda(s, Comunes().Cuit); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Buscador/cuit/cifras", [](benchmark::State& s) { Busqueda(s, "4471"); })
        ->Unit(benchmark::kMillisecond);
    return bench::CorroBancos(argc, argv, &Temporal(), Preparo);
}
