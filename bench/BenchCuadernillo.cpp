// Speed and memory of a booklet: many coupons drawn into one PDF by EscritorPdfCupones, one
// thread, with the single coupon's template (a coupon to an A4 page) and the compact one (three
// to a sheet). The coupons are the demo coupons of both laws as a print makes them, each with its
// own symbol picture (decoded again for every coupon, as in a real run). Each template is also
// drawn with only one kind of element, to see where the time goes. Then 3,000 coupons into one
// file with the memory in use (resident set) along the way.
//
//   build/bench/BenchCuadernillo [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "SoporteBench.h"
#include "corrida/PlantillaVerificada.h"
#include "report/EscritorPdfCupones.h"
#include "report/PlantillaInforme.h"

namespace {

namespace fs = std::filesystem;

fs::path Plantillas() { return fs::path(TPX_FUENTES) / "plantillas"; }

fs::path Salida() { return fs::temp_directory_path() / ("tpx-bench-cuadernillo-" + std::to_string(::getpid()) + ".pdf"); }

// Every demo coupon (both laws, both copies), each with its own copy of the symbol's bytes.
std::vector<tpx::DatosInforme> Cupones(int cantidad) {
    const auto& demo = tpx::CuponesDemo();
    std::vector<tpx::DatosInforme> cupones;
    for (int i = 0; i < cantidad; ++i) cupones.push_back(demo[i % demo.size()].Datos);
    return cupones;
}

// The template with only the elements `elijo` keeps (all when empty).
tpx::PlantillaInforme Solo(const tpx::PlantillaInforme& plantilla, const std::function<bool(const tpx::ElementoInforme&)>& elijo) {
    if (!elijo) return plantilla;
    std::vector<tpx::ElementoInforme> elementos;
    for (const auto& e : plantilla.Elementos())
        if (elijo(e)) elementos.push_back(e);
    return plantilla.ConElementos(elementos);
}

using Clase = tpx::ElementoInforme::Clase;

const std::vector<std::pair<const char*, std::function<bool(const tpx::ElementoInforme&)>>>& Partes() {
    static const std::vector<std::pair<const char*, std::function<bool(const tpx::ElementoInforme&)>>> partes = {
        {"todo", nullptr},
        {"nada", [](const tpx::ElementoInforme&) { return false; }},
        {"textos", [](const tpx::ElementoInforme& e) { return e.Tipo == Clase::Texto; }},
        {"lineas_y_cajas", [](const tpx::ElementoInforme& e) { return e.Tipo == Clase::Linea || e.Tipo == Clase::Caja; }},
        {"code128", [](const tpx::ElementoInforme& e) { return e.Tipo == Clase::Code128; }},
        {"pdf417", [](const tpx::ElementoInforme& e) { return e.Tipo == Clase::Imagen; }},
    };
    return partes;
}

// One booklet of 300 coupons per iteration, finished (fonts written) and closed.
void BM_Cuadernillo(benchmark::State& state, const char* archivo) {
    const tpx::PlantillaInforme completa(Plantillas() / archivo);
    const auto& [nombre, elijo] = Partes()[state.range(0)];
    const tpx::PlantillaInforme plantilla = Solo(completa, elijo);
    const auto cupones = Cupones(300);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        tpx::EscritorPdfCupones escritor(Salida(), plantilla);
        for (const auto& c : cupones) escritor.Agrego(c);
        escritor.Termino();
        bytes = static_cast<std::int64_t>(fs::file_size(Salida()));
    }
    fs::remove(Salida());
    state.SetLabel(nombre);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cupones.size()));
    state.counters["KB_por_cupon"] = static_cast<double>(bytes) / 1024 / static_cast<double>(cupones.size());
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string linea;
    while (std::getline(status, linea))
        if (linea.rfind("VmRSS:", 0) == 0) return std::stol(linea.substr(6));
    return -1;
}

// 3,000 coupons into one file: the resident set after 100, 1,000 and 3,000 must be about the same.
void BM_MemoriaTresMil(benchmark::State& state, const char* archivo) {
    const tpx::PlantillaInforme plantilla(Plantillas() / archivo);
    const auto demo = Cupones(4);
    long a100 = 0, a1000 = 0, a3000 = 0;
    for (auto _ : state) {
        tpx::EscritorPdfCupones escritor(Salida(), plantilla);
        for (int i = 1; i <= 3000; ++i) {
            escritor.Agrego(demo[i % demo.size()]);
            if (i == 100) a100 = RssKb();
            if (i == 1000) a1000 = RssKb();
            if (i == 3000) a3000 = RssKb();
        }
        escritor.Termino();
        state.counters["MB_archivo"] = static_cast<double>(fs::file_size(Salida())) / (1 << 20);
    }
    fs::remove(Salida());
    state.counters["RSS_MB_100"] = a100 / 1024.0;
    state.counters["RSS_MB_1000"] = a1000 / 1024.0;
    state.counters["RSS_MB_3000"] = a3000 / 1024.0;
    state.SetItemsProcessed(state.iterations() * 3000);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Cuadernillo, un_cupon_por_hoja, "SI404Tpx.json")->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Cuadernillo, tres_por_hoja, "SI404Tpx-talon.json")->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_MemoriaTresMil, un_cupon_por_hoja, "SI404Tpx.json")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_MemoriaTresMil, tres_por_hoja, "SI404Tpx-talon.json")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts
    return bench::CorroBancos(argc, argv, nullptr);
}
