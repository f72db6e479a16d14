// Speed of the "dbase" module on files of the moratorium system's sizes, all in one run so the
// ratios can be read side by side: an indexed lookup against a full scan of the same detail file,
// the index rebuild after the file changes, and one coupon of law 4798 through the program's own
// steps (250k plans, 3M installments, 1M detail rows), once indexed and right after the files
// changed. The files are written by the program's dBASE writer and demo generator into a folder
// under the temporary directory, removed at the end; writing them is never timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SoporteBench.h"
#include "common/Error.h"
#include "common/Valor.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "db/EscritorDbf.h"
#include "db/ModuloDbase.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "ley/TablasLey.h"

namespace {

namespace fs = std::filesystem;

using bench::CuotasPorPlan;
using bench::FilasPorPresentacion;
using bench::MemoriaMaxima;
using bench::Presentaciones;

bench::Carpeta& Temporal() {
    static bench::Carpeta c("dbase");
    return c;
}

// The detail file of `filas` rows, four per presentation in presentation order, with the
// moratorium system's columns; in its own folder, written once.
fs::path CarpetaDetalle(std::uint32_t filas) {
    static std::map<std::uint32_t, fs::path> hechas;
    auto it = hechas.find(filas);
    if (it != hechas.end()) return it->second;
    const fs::path dir = Temporal().Ruta() / ("det" + std::to_string(filas));
    fs::create_directories(dir);
    tpx::EscritorDbf det(dir / "z729Det.dbf",
                         {{"NPRESEN", 'N', 8},        {"CCODIMPUES", 'C', 3},     {"NIMPUESDEC", 'N', 14, 2},
                          {"NRETENDEC", 'N', 14, 2},  {"NPAGCTADEC", 'N', 14, 2}, {"NACTUALPAR", 'N', 14, 2},
                          {"NINTRESPAR", 'N', 14, 2}, {"CCODACTUAC", 'C', 3}});
    static const char* const Codigos[] = {"IIB", "SEL", "ACT", "REC"};
    std::vector<tpx::Valor> fila;
    // Amounts in cents, written as the file's two-decimal numbers.
    auto pesos = [](std::uint32_t centavos) { return tpx::Valor(static_cast<double>(centavos) / 100.0); };
    for (std::uint32_t n = 0; n < filas; ++n) {
        const std::uint32_t r = n % FilasPorPresentacion;
        fila = {static_cast<std::int64_t>(1 + n / FilasPorPresentacion),
                Codigos[r],
                pesos(100000 + n % 997 * 100),
                pesos(n % 7 * 150),
                pesos(n % 5 * 225),
                pesos(1000 + n % 13 * 100),
                pesos(100 + n % 3 * 100),
                r == 2 ? tpx::Valor("A01") : r == 3 ? tpx::Valor("R01") : tpx::Valor()};
        det.Agregar(fila);
    }
    det.Cerrar();
    return hechas[filas] = dir;
}

// The law 4798 system folder at full size (its six tables in "Datos"), written once.
fs::path CarpetaLey() {
    static fs::path dir;
    if (!dir.empty()) return dir;
    const fs::path sistema = Temporal().Ruta() / "Ley4798";
    tpx::GeneroMoratoriaGrande(sistema / "Datos", tpx::PerfilLey::Ley4798(), Presentaciones,
                               CuotasPorPlan, FilasPorPresentacion);
    return dir = sistema;
}

// A new local database in the temporary folder, opened.
std::unique_ptr<tpx::BaseDatos> BaseNueva() {
    static int numero = 0;
    const fs::path archivo = Temporal().Ruta() / ("local" + std::to_string(++numero) + ".db");
    tpx::BaseDatos::Crear(archivo);
    return tpx::BaseDatos::Abrir(archivo);
}

// A new modification time, as when the moratorium system writes the file again.
void Toco(const fs::path& archivo) {
    static int paso = 0;
    fs::last_write_time(archivo, fs::last_write_time(archivo) + std::chrono::seconds(++paso));
}

// Full scans the module made per iteration since `antes`.
void Recorridos(benchmark::State& state, const tpx::ContadoresDbase& antes) {
    const auto despues = tpx::ContadoresModuloDbase();
    state.counters["recorridos_completos"] = benchmark::Counter(
        static_cast<double>(despues.RecorridosCompletos - antes.RecorridosCompletos), benchmark::Counter::kAvgIterations);
    state.counters["indices_hechos"] = benchmark::Counter(
        static_cast<double>(despues.IndicesConstruidos - antes.IndicesConstruidos), benchmark::Counter::kAvgIterations);
}

const std::string ConsultaDetalle = "SELECT NPRESEN, CCODIMPUES, NIMPUESDEC FROM z729Det WHERE ";

// One detail file attached to a new local database.
std::unique_ptr<tpx::BaseDatos> BaseConDetalle(std::uint32_t filas) {
    auto base = BaseNueva();
    base->CrearVinculo("z729Det", "dBASE IV;DATABASE=" + CarpetaDetalle(filas).string() + "/", "z729Det");
    return base;
}

void BM_DetalleBusquedaIndexada(benchmark::State& state) {
    const auto filas = static_cast<std::uint32_t>(state.range(0));
    auto base = BaseConDetalle(filas);
    base->AbrirResultado(ConsultaDetalle + "NPRESEN = 1");  // builds the index
    std::mt19937 azar(1);
    std::int64_t leidas = 0;
    const auto antes = tpx::ContadoresModuloDbase();
    for (auto _ : state) {
        auto r = base->AbrirResultado(ConsultaDetalle + "NPRESEN = " +
                                      std::to_string(1 + azar() % (filas / FilasPorPresentacion)));
        leidas += static_cast<std::int64_t>(r.Filas());
    }
    if (leidas != static_cast<std::int64_t>(state.iterations()) * FilasPorPresentacion)
        state.SkipWithError("la búsqueda indexada no devolvió las filas de la presentación");
    state.SetItemsProcessed(leidas);
    Recorridos(state, antes);
    MemoriaMaxima(state);
}

void BM_DetalleRecorridoCompleto(benchmark::State& state) {
    const auto filas = static_cast<std::uint32_t>(state.range(0));
    auto base = BaseConDetalle(filas);
    std::mt19937 azar(1);
    std::int64_t leidas = 0;
    const auto antes = tpx::ContadoresModuloDbase();
    for (auto _ : state) {
        // "+NPRESEN" is not a column constraint: the same question answered by a full scan.
        auto r = base->AbrirResultado(ConsultaDetalle + "+NPRESEN = " +
                                      std::to_string(1 + azar() % (filas / FilasPorPresentacion)));
        leidas += static_cast<std::int64_t>(r.Filas());
    }
    if (leidas != static_cast<std::int64_t>(state.iterations()) * FilasPorPresentacion)
        state.SkipWithError("el recorrido completo no devolvió las filas de la presentación");
    // Rows per second read from the file.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * filas);
    Recorridos(state, antes);
    MemoriaMaxima(state);
}

void BM_DetalleIndiceTrasCambio(benchmark::State& state) {
    const auto filas = static_cast<std::uint32_t>(state.range(0));
    auto base = BaseConDetalle(filas);
    const fs::path archivo = CarpetaDetalle(filas) / "z729Det.dbf";
    base->AbrirResultado(ConsultaDetalle + "NPRESEN = 1");
    const auto antes = tpx::ContadoresModuloDbase();
    for (auto _ : state) {
        state.PauseTiming();
        Toco(archivo);
        state.ResumeTiming();
        auto r = base->AbrirResultado(ConsultaDetalle + "NPRESEN = 7");
        benchmark::DoNotOptimize(r.Filas());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * filas);
    Recorridos(state, antes);
    MemoriaMaxima(state);
}

// A local database with law 4798's six tables attached from the full-size folder, as the
// request window leaves it after "Vincular".
std::unique_ptr<tpx::BaseDatos> BaseLey() {
    const fs::path sistema = CarpetaLey();
    auto base = BaseNueva();
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    std::string rutaActual;
    tpx::CargoCamino(*base, perfil, rutaActual);  // adds the law's `Camino` row
    std::string textoCamino = sistema.string();
    if (!tpx::VinculoCarpeta(*base, perfil, textoCamino, rutaActual))
        throw tpx::ErrorTpx("No se pudieron vincular las tablas de " + sistema.string() + ".");
    return base;
}

// The statements of one coupon: the request check, the coupon statement and the balances.
void UnCupon(tpx::BaseDatos& base, std::int64_t p, std::int64_t c) {
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    if (tpx::VerificoCuota(base, perfil, p, c) != tpx::Rechazo::Ninguno)
        throw tpx::ErrorTpx("Solicitud rechazada: presentación " + std::to_string(p) + ", cuota " + std::to_string(c) + ".");
    static const fs::path carpetaPrograma = Temporal().Ruta();
    tpx::SolicitudCupon s{.Base = base,
                          .Perfil = perfil,
                          .Presentacion = p,
                          .Cuota = c,
                          .CarpetaPrograma = carpetaPrograma,
                          .ConInteres = true,
                          .Hoy = tpx::Fecha::Hoy()};
    tpx::ValoresCupon v;
    tpx::VersionUnicaDbase version(base.Manejador(), tpx::ColumnasDelCupon(perfil));  // as the coupon run does
    tpx::AbroCupon(s, v);
    if (v.RsCupon->Fin()) tpx::FallaSinRegistro(s);
    tpx::CalculoSaldos(s, v);
    benchmark::DoNotOptimize(v.ImporteRubros);
}

std::int64_t PresentacionAlAzar(std::mt19937& azar) { return 1 + azar() % Presentaciones; }
std::int64_t CuotaAlAzar(std::mt19937& azar) { return 1 + azar() % CuotasPorPlan; }

void BM_CuponIndexado(benchmark::State& state) {
    auto base = BaseLey();
    UnCupon(*base, 1, 1);  // builds the indexes
    std::mt19937 azar(2);
    const auto antes = tpx::ContadoresModuloDbase();
    for (auto _ : state) UnCupon(*base, PresentacionAlAzar(azar), CuotaAlAzar(azar));
    Recorridos(state, antes);
    MemoriaMaxima(state);
}

void BM_CuponTrasCambio(benchmark::State& state) {
    auto base = BaseLey();
    UnCupon(*base, 1, 1);
    const fs::path datos = CarpetaLey() / "Datos";
    const std::string& z = tpx::PerfilLey::Ley4798().PrefijoTablas;
    std::mt19937 azar(3);
    const auto antes = tpx::ContadoresModuloDbase();
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* t : {"Pres", "Cuo", "Det"}) Toco(datos / (z + t + ".dbf"));
        state.ResumeTiming();
        UnCupon(*base, PresentacionAlAzar(azar), CuotaAlAzar(azar));
    }
    Recorridos(state, antes);
    MemoriaMaxima(state);
}

}  // namespace

BENCHMARK(BM_DetalleBusquedaIndexada)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetalleRecorridoCompleto)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetalleIndiceTrasCambio)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CuponIndexado)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CuponTrasCambio)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return bench::CorroBancos(argc, argv, &Temporal()); }
