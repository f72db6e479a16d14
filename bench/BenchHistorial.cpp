// The register of issued coupons at office size: the request window's lookup of an installment's
// latest copy (the warning before a print), the first page of the register's window, and adding
// one coupon's two rows, with 10k, 100k and 1M rows on record. The rows are written once per size
// (not measured) into a local database made by the program.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>

#include "SoporteBench.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"

namespace {

bench::Carpeta& Temporal() {
    static bench::Carpeta c("historial");
    return c;
}

tpx::CopiaEmitida Fila(std::int64_t i) {
    tpx::CopiaEmitida c;
    c.Momento = 1700000000 + i * 7;
    c.Usuario = i % 3 ? "ana" : "beto";
    c.Maquina = "caja1";
    c.Ley = i % 2 ? 4798 : 4884;
    c.Presentacion = 100000 + (i / 24) % 250000;
    c.Cuota = 1 + (i / 2) % 12;
    c.Copia = i % 2 ? "P/T.P.X." : "P/Contribuyente";
    c.Impresora = "Caja_1";
    c.Trabajo = static_cast<int>(i + 1);
    c.Total = tpx::Moneda::DesdeDiezmilesimos(117998300);
    c.Vencimiento = tpx::Fecha{2024, 5, 10};
    c.CondicionInteres = true;
    c.LineaPago = "404232815875872024030000117998320240510100101";
    return c;
}

// A local database with `filas` rows on record, kept open for the size's benchmarks.
tpx::BaseDatos& Base(std::int64_t filas) {
    static std::map<std::int64_t, std::unique_ptr<tpx::BaseDatos>> bases;
    auto& b = bases[filas];
    if (b) return *b;
    const auto archivo = Temporal().Ruta() / ("Marbeq-" + std::to_string(filas) + ".db");
    tpx::BaseDatos::Crear(archivo);
    b = tpx::BaseDatos::Abrir(archivo);
    constexpr std::int64_t Tanda = 10000;
    for (std::int64_t desde = 0; desde < filas; desde += Tanda) {
        std::vector<tpx::CopiaEmitida> tanda;
        for (std::int64_t i = desde; i < std::min(filas, desde + Tanda); ++i) tanda.push_back(Fila(i));
        tpx::Transaccion t(*b);
        tpx::AnotoCopias(*b, tanda);
        t.Confirmar();
    }
    return *b;
}

void BM_UltimaCopiaDeLaCuota(benchmark::State& state) {
    tpx::BaseDatos& base = Base(state.range(0));
    std::mt19937_64 azar(7);
    std::int64_t halladas = 0;
    for (auto _ : state) {
        const std::int64_t i = static_cast<std::int64_t>(azar() % static_cast<std::uint64_t>(state.range(0)));
        const tpx::CopiaEmitida f = Fila(i);
        auto c = tpx::UltimaCopia(base, f.Ley, f.Presentacion, f.Cuota);
        halladas += c.has_value();
        benchmark::DoNotOptimize(c);
    }
    state.counters["halladas"] = static_cast<double>(halladas);
    bench::MemoriaMaxima(state);
}

void BM_PrimeraPaginaDelHistorial(benchmark::State& state) {
    tpx::BaseDatos& base = Base(state.range(0));
    for (auto _ : state) {
        std::size_t n = 0;
        tpx::RecorroHistorial(base, {}, [&](const tpx::CopiaEmitida&) { ++n; }, 5000);
        benchmark::DoNotOptimize(n);
    }
}

void BM_AnotoDosEjemplares(benchmark::State& state) {
    tpx::BaseDatos& base = Base(state.range(0));
    std::int64_t i = state.range(0);
    for (auto _ : state) {
        tpx::Transaccion t(base);
        tpx::AnotoCopias(base, {Fila(i), Fila(i + 1)});
        t.Confirmar();
        i += 2;
    }
}

}  // namespace

BENCHMARK(BM_UltimaCopiaDeLaCuota)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrimeraPaginaDelHistorial)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnotoDosEjemplares)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::CorroBancos(argc, argv, &Temporal()); }
