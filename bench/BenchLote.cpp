// Speed of the booklet and batch engine without drawing: installments built in memory (checks,
// statements, balances, slots, payment line, PDF417 symbol) per second, with one and with two
// workers, on law 4798's full-size data (250k plans of 12 installments, 1M detail rows), written
// by the program's demo generator into a folder under the temporary directory, removed at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SoporteBench.h"
#include "common/Error.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "lote/Lote.h"

namespace {

namespace fs = std::filesystem;

using bench::CuotasPorPlan;
using bench::FilasPorPresentacion;
using bench::MemoriaMaxima;
using bench::Presentaciones;

bench::Carpeta& Temporal() {
    static bench::Carpeta c("lote");
    return c;
}

// The local database with law 4798's tables attached from the full-size folder, written once.
tpx::BaseDatos& BaseLey() {
    static std::unique_ptr<tpx::BaseDatos> base;
    if (base) return *base;
    const fs::path sistema = Temporal().Ruta() / "Ley4798";
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    tpx::GeneroMoratoriaGrande(sistema / "Datos", perfil, Presentaciones, CuotasPorPlan,
                               FilasPorPresentacion);
    const fs::path archivo = Temporal().Ruta() / "Marbeq.db";
    tpx::BaseDatos::Crear(archivo);
    base = tpx::BaseDatos::Abrir(archivo);
    std::string ruta, texto = sistema.string();
    tpx::CargoCamino(*base, perfil, ruta);
    if (!tpx::VinculoCarpeta(*base, perfil, texto, ruta))
        throw tpx::ErrorTpx("No se pudieron vincular las tablas de " + sistema.string() + ".");
    return *base;
}

// Counts the copies and drops them: the engine alone is measured.
class FabricaQueCuenta : public tpx::FabricaDestinos {
public:
    struct Destino : tpx::DestinoCupones {
        std::atomic<long long>& copias;
        explicit Destino(std::atomic<long long>& c) : copias(c) {}
        void Agrego(const tpx::DatosInforme& d) override {
            benchmark::DoNotOptimize(d.Ranuras);
            ++copias;
        }
        fs::path Termino() override { return {}; }
    };
    std::unique_ptr<tpx::DestinoCupones> Abro(std::int64_t) override { return std::make_unique<Destino>(copias); }
    std::atomic<long long> copias{0};
};

// A batch of range(1) plans spread over the file, both copies of every installment, with
// range(0) workers. Items are installments (coupons), both copies each.
void BM_Lote(benchmark::State& state) {
    tpx::BaseDatos& base = BaseLey();
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    const int planes = static_cast<int>(state.range(1));
    std::vector<tpx::PlanDelLote> lote;
    for (int i = 0; i < planes; ++i) {
        const std::int64_t p = 1 + static_cast<std::int64_t>(i) * (Presentaciones / planes);
        lote.push_back({p, tpx::CuotasDelPlan(base, perfil, p)});
    }
    tpx::OpcionesLote opciones;
    opciones.Obreros = static_cast<int>(state.range(0));
    opciones.Hoy = {2024, 5, 1};
    {
        FabricaQueCuenta f;
        tpx::CorroLote(base, perfil, {lote.front()}, f, opciones);  // builds the indexes
    }
    long long cupones = 0;
    for (auto _ : state) {
        FabricaQueCuenta fabrica;
        const auto r = tpx::CorroLote(base, perfil, lote, fabrica, opciones);
        if (!r.Rechazadas.empty()) state.SkipWithError(("cuota rechazada: " + r.Rechazadas.front().Motivo).c_str());
        cupones += fabrica.copias.load() / 2;
    }
    if (cupones != static_cast<long long>(state.iterations()) * planes * CuotasPorPlan)
        state.SkipWithError("el lote no armó todas las cuotas");
    state.SetItemsProcessed(cupones);
    state.counters["cupones_por_s"] = benchmark::Counter(static_cast<double>(cupones), benchmark::Counter::kIsRate);
    MemoriaMaxima(state);
}

}  // namespace

BENCHMARK(BM_Lote)->Args({1, 100})->Args({2, 100})->Args({1, 400})->Args({2, 400})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) { return bench::CorroBancos(argc, argv, &Temporal()); }
