// Booklets and batches at full size, side by side in one run: law 4798's moratorium of 250k plans
// of 12 installments (3M installments, 1M detail rows) and one plan of 120 installments after
// them, written once by the program's generator into a folder under the temporary directory
// (removed at the end; with TPX_BENCH_DATOS=FOLDER written there once and kept for later runs),
// with a local database linked to it and both templates.
//
// Whole processes of the built `tpx`, each one a cold start (new process, its indexes built
// again; the files in the system's cache), wall time, CPU and the child's peak memory:
//   Proceso/cupon/json          `tpx cupon --json` of a random installment
//   Proceso/cupon/pdf_guardado  `tpx cupon --pdf`, the template's verdict kept from an earlier run
//   Proceso/cupon/pdf_sin_guardar  the same with an empty cache folder: the template is checked
//   Proceso/talonario/N         `tpx talonario --pdf` of the 120-installment plan, both copies, N per sheet
//   Proceso/lote/N              `tpx lote` over 2024 for plans 1-960 (3,120 installments), N per sheet:
//                               coupons per CPU second, each page's content stream in bytes,
//                               compressed as in the file and raw, and the bytes of a plan's file
//   Proceso/lote_un_plan        `tpx lote` of one plan (12 installments): a batch's fixed cost
//   Proceso/lote_grande         `tpx lote` of about 20,000 coupons (plans 1-3080): peak memory
// With TPX_ANTES=PATH (another build's tpx, say the one before a change) each of these also runs
// that program, named ".../antes", one after the other in the same run: compare them as ratios.
// And, in this process, where a batch's time goes:
//   Motor/lote/W                the same batch built in memory without drawing, W workers
//   Codigos/pdf417              a coupon's PDF417 symbol encoded and its picture made
//   Dibujo/N                    coupons already built, drawn into one PDF, N per sheet, one thread
//   Plantilla/N                 the template's check (its sample coupons drawn and their codes read)
//   Veredicto/guardado|sin_guardar  the check a print asks for, its verdict kept in the cache
//                               folder or not (a new file version each time: nothing in memory)
//
//   build/bench/BenchTalonario [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SoporteBench.h"
#include "codes/DatosPDF417.h"
#include "codes/SimboloPDF417.h"
#include "common/Error.h"
#include "corrida/PlantillaVerificada.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "lote/Lote.h"
#include "report/EscritorPdfCupones.h"
#include "report/PlantillaInforme.h"
#include "report/VerificoPlantilla.h"

namespace {

namespace fs = std::filesystem;

using bench::CuotasPorPlan;
using bench::FilasPorPresentacion;
using bench::Presentaciones;

constexpr int CuotasPlanLargo = 120;
constexpr std::int64_t PlanLargo = Presentaciones + 1;
// The batch: installments due in 2024 of plans 1..960 (each plan's first falls due in one of 24
// months from January 2024): 3,120 installments over 480 plans, 1 to 12 each.
const char* const VencenDesde = "2024-01-01";
const char* const VencenHasta = "2024-12-31";
const char* const PlanesLote = "1-960";

bench::Carpeta& Temporal() {
    static bench::Carpeta c("talonario");
    return c;
}

// The full-size data: kept in TPX_BENCH_DATOS when given, else in the temporary folder.
fs::path Programa() {
    if (const char* datos = std::getenv("TPX_BENCH_DATOS"); datos && *datos) return fs::path(datos) / "programa";
    return Temporal().Ruta() / "programa";
}

// The other build to compare with (TPX_ANTES), if any.
std::optional<fs::path> Antes() {
    if (const char* antes = std::getenv("TPX_ANTES"); antes && *antes) return fs::path(antes);
    return std::nullopt;
}

// The program folder: law 4798's full-size tables linked in its local database, and the
// templates. Written once; the base stays open for the in-process measurements.
tpx::BaseDatos& BaseLey() {
    static std::unique_ptr<tpx::BaseDatos> base;
    if (base) return *base;
    const fs::path sistema = Programa() / "Ley4798";
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    const fs::path archivo = Programa() / "Marbeq.db";
    if (fs::exists(Programa() / "completo")) {  // written by an earlier run and kept
        base = tpx::BaseDatos::Abrir(archivo);
        return *base;
    }
    fs::remove_all(Programa());
    tpx::GeneroMoratoriaGrande(sistema / "Datos", perfil, Presentaciones, CuotasPorPlan, FilasPorPresentacion,
                               CuotasPlanLargo);
    for (const char* plantilla : {"SI404Tpx.json", "SI404Tpx-talon.json"})
        fs::copy_file(fs::path(TPX_FUENTES) / "plantillas" / plantilla, Programa() / plantilla);
    tpx::BaseDatos::Crear(archivo);
    base = tpx::BaseDatos::Abrir(archivo);
    std::string ruta, texto = sistema.string();
    tpx::CargoCamino(*base, perfil, ruta);
    if (!tpx::VinculoCarpeta(*base, perfil, texto, ruta))
        throw tpx::ErrorTpx("No se pudieron vincular las tablas de " + sistema.string() + ".");
    std::ofstream(Programa() / "completo") << "listo\n";
    return *base;
}

struct Medida {
    double Segundos = 0;
    double MemoriaMB = 0;    // the child's peak resident set
    double CpuSegundos = 0;  // user + system
    int Codigo = -1;
    std::string Estandar;
};

// The cache folders: one kept through the run (the verdict of each template kept by the first
// process that checked it), and one emptied before each process that must check.
fs::path CacheGuardada() { return Temporal().Ruta() / "cache-guardada"; }
fs::path CacheVacia() { return Temporal().Ruta() / "cache-vacia"; }

// `tpx <orden> --carpeta <programa> args...` as a new process of `binario` (the built tpx when
// empty), with XDG_CACHE_HOME `cache` (the kept one when empty).
Medida CorroTpx(const std::string& orden, const std::vector<std::string>& argumentos, const fs::path& binario = {},
                const fs::path& cache = {}) {
    BaseLey();
    const fs::path out = Temporal().Ruta() / "salida.txt";
    const auto inicio = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nulo = open("/dev/null", O_WRONLY);
        dup2(fo, 1);
        dup2(nulo, 2);
        std::vector<std::string> args{binario.empty() ? std::string(TPX_BINARIO) : binario.string(), orden,
                                      "--carpeta", Programa().string()};
        args.insert(args.end(), argumentos.begin(), argumentos.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CACHE_HOME", (cache.empty() ? CacheGuardada() : cache).c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int estado = 0;
    struct rusage ru {};
    wait4(pid, &estado, 0, &ru);
    Medida m;
    m.Segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    m.MemoriaMB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    m.CpuSegundos = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    m.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    FILE* f = std::fopen(out.c_str(), "r");
    char linea[512];
    while (f && std::fgets(linea, sizeof linea, f)) m.Estandar += linea;
    if (f) std::fclose(f);
    return m;
}

// Runs the process once per iteration, its wall time as the iteration's time.
template <typename F>
void Procesos(benchmark::State& state, F&& uno, double cuponesPorCorrida) {
    double memoria = 0, cpu = 0, segundos = 0;
    for (auto _ : state) {
        const Medida m = uno();
        if (m.Codigo != 0) {
            state.SkipWithError(("tpx salió con " + std::to_string(m.Codigo) + ": " + m.Estandar).c_str());
            return;
        }
        state.SetIterationTime(m.Segundos);
        memoria = std::max(memoria, m.MemoriaMB);
        cpu += m.CpuSegundos;
        segundos += m.Segundos;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["memoria_max_MB"] = memoria;
    state.counters["cpu_s"] = cpu / n;
    state.counters["cupones_por_s"] = cuponesPorCorrida * n / segundos;
    state.counters["cupones_por_cpu_s"] = cuponesPorCorrida * n / cpu;
}

// The built tpx (argument 0) or the one to compare with (1, TPX_ANTES).
fs::path Binario(benchmark::State& state, int argumento) {
    if (state.range(argumento) == 0) return {};
    if (!Antes()) state.SkipWithError("sin TPX_ANTES");
    return Antes().value_or(fs::path());
}

// Pages of the PDFs in `carpeta` (or the one file) and the bytes of their content streams, as
// in the file (compressed) and raw.
struct BytesPaginas {
    long long Paginas = 0;
    long long Comprimidos = 0;
    long long Crudos = 0;
    long long Archivos = 0;
    long long Bytes = 0;  // the files' sizes
};

// One content stream's bytes into the sums, as in the file and decoded.
void SumoFlujo(QPDFObjectHandle flujo, BytesPaginas& suma) {
    if (!flujo.isStream()) return;
    suma.Comprimidos += static_cast<long long>(flujo.getRawStreamData()->getSize());
    suma.Crudos += static_cast<long long>(flujo.getStreamData(qpdf_dl_generalized)->getSize());
}

// Every page's content (one stream, or several) and the forms its pages share (the fixed part
// written once per file), spread over the file's pages. Read through qpdf: the page objects may
// sit in compressed object streams.
void SumoBytesPaginas(const fs::path& pdf, BytesPaginas& suma) {
    QPDF leido;
    leido.processFile(pdf.c_str());
    std::set<QPDFObjGen> formas;
    for (auto& pagina : QPDFPageDocumentHelper(leido).getAllPages()) {
        ++suma.Paginas;
        for (QPDFObjectHandle flujo : pagina.getPageContents()) SumoFlujo(flujo, suma);
        for (const auto& [nombre, forma] : pagina.getFormXObjects())
            if (formas.insert(forma.getObjGen()).second) SumoFlujo(forma, suma);
    }
    ++suma.Archivos;
    suma.Bytes += static_cast<long long>(fs::file_size(pdf));
}

void CuentoBytesPaginas(benchmark::State& state, const fs::path& salida) {
    BytesPaginas suma;
    if (fs::is_directory(salida)) {
        for (const auto& e : fs::directory_iterator(salida))
            if (e.path().extension() == ".pdf") SumoBytesPaginas(e.path(), suma);
    } else {
        SumoBytesPaginas(salida, suma);
    }
    if (suma.Paginas == 0) return;
    state.counters["paginas"] = static_cast<double>(suma.Paginas);
    state.counters["bytes_pagina_comprimidos"] = static_cast<double>(suma.Comprimidos) / static_cast<double>(suma.Paginas);
    state.counters["bytes_pagina_crudos"] = static_cast<double>(suma.Crudos) / static_cast<double>(suma.Paginas);
    state.counters["bytes_archivo"] = static_cast<double>(suma.Bytes) / static_cast<double>(suma.Archivos);
}

// Argument 0: 0 `--json`, 1 `--pdf` with the verdict kept, 2 `--pdf` with an empty cache.
void BM_ProcesoCupon(benchmark::State& state) {
    std::mt19937 azar(7);
    const fs::path binario = Binario(state, 1);
    const fs::path pdf = Temporal().Ruta() / "cupon.pdf";
    const int salida = static_cast<int>(state.range(0));
    Procesos(state, [&] {
        const auto p = std::uniform_int_distribution<int>(1, Presentaciones)(azar);
        const auto c = std::uniform_int_distribution<int>(1, CuotasPorPlan)(azar);
        std::vector<std::string> args{"--ley", "4798", "--presentacion", std::to_string(p), "--cuota", std::to_string(c)};
        if (salida == 0) args.push_back("--json");
        else args.insert(args.end(), {"--pdf", pdf.string()});
        std::error_code ec;
        fs::remove_all(CacheVacia(), ec);
        return CorroTpx("cupon", args, binario, salida == 2 ? CacheVacia() : fs::path());
    }, 1);
}

void BM_ProcesoTalonario(benchmark::State& state) {
    const std::string porHoja = std::to_string(state.range(0));
    const fs::path binario = Binario(state, 1);
    const fs::path pdf = Temporal().Ruta() / ("talonario-" + porHoja + ".pdf");
    Procesos(state, [&] {
        Medida m = CorroTpx("talonario", {"--ley", "4798", "--presentacion", std::to_string(PlanLargo), "--por-hoja",
                                          porHoja, "--pdf", pdf.string()}, binario);
        if (m.Estandar.find(std::to_string(CuotasPlanLargo) + " cuotas") == std::string::npos) m.Codigo = -2;
        return m;
    }, CuotasPlanLargo);
    state.counters["MB_pdf"] = static_cast<double>(fs::file_size(pdf)) / (1 << 20);
    CuentoBytesPaginas(state, pdf);
}

// "480 planes, 3120 cuotas en 480 archivos; ..."
long long CuotasDelLote(const std::string& salida) {
    const auto coma = salida.find(", ");
    return coma == std::string::npos ? 0 : std::stoll(salida.substr(coma + 2));
}

void BM_ProcesoLote(benchmark::State& state) {
    const std::string porHoja = std::to_string(state.range(0));
    const fs::path binario = Binario(state, 1);
    long long cupones = 0;
    int corrida = 0;
    const fs::path ultima = Temporal().Ruta() / ("lote-" + porHoja);
    Procesos(state, [&] {
        std::error_code ec;
        fs::remove_all(ultima, ec);
        const fs::path salida = Temporal().Ruta() / ("lote-" + porHoja + "-" + std::to_string(++corrida));
        Medida m = CorroTpx("lote", {"--ley", "4798", "--vencen-desde", VencenDesde, "--vencen-hasta", VencenHasta,
                                     "--presentaciones", PlanesLote, "--por-hoja", porHoja, "--salida", salida.string()},
                            binario);
        cupones = CuotasDelLote(m.Estandar);
        fs::rename(salida, ultima, ec);
        return m;
    }, 3120);
    if (cupones != 3120) state.SkipWithError(("el lote armó " + std::to_string(cupones) + " cuotas").c_str());
    CuentoBytesPaginas(state, ultima);
    std::error_code ec;
    fs::remove_all(ultima, ec);
}

// A batch of one plan (its 12 installments): what every batch process costs besides its coupons.
void BM_ProcesoLoteUnPlan(benchmark::State& state) {
    const fs::path binario = Binario(state, 0);
    int corrida = 0;
    long long cupones = 0;
    Procesos(state, [&] {
        const fs::path salida = Temporal().Ruta() / ("lote-uno-" + std::to_string(++corrida));
        Medida m = CorroTpx("lote", {"--ley", "4798", "--vencen-desde", "2000-01-01", "--vencen-hasta", "2099-12-31",
                                     "--presentaciones", "7-7", "--salida", salida.string()}, binario);
        cupones = CuotasDelLote(m.Estandar);
        std::error_code ec;
        fs::remove_all(salida, ec);
        return m;
    }, CuotasPorPlan);
    if (cupones != CuotasPorPlan) state.SkipWithError(("el lote armó " + std::to_string(cupones) + " cuotas").c_str());
}

// A batch of about 20,000 coupons (both copies of the installments due in 2024 of plans
// 1-3080): the process's peak memory must not grow with the batch.
void BM_ProcesoLoteGrande(benchmark::State& state) {
    const fs::path binario = Binario(state, 0);
    long long cuotas = 0;
    Procesos(state, [&] {
        const fs::path salida = Temporal().Ruta() / "lote-grande";
        std::error_code ec;
        fs::remove_all(salida, ec);
        Medida m = CorroTpx("lote", {"--ley", "4798", "--vencen-desde", VencenDesde, "--vencen-hasta", VencenHasta,
                                     "--presentaciones", "1-3080", "--salida", salida.string()}, binario);
        cuotas = CuotasDelLote(m.Estandar);
        fs::remove_all(salida, ec);
        return m;
    }, 1);
    state.counters["cupones"] = static_cast<double>(2 * cuotas);
    state.counters["cupones_por_cpu_s"] = static_cast<double>(2 * cuotas) / state.counters["cpu_s"];
}

// Counts the copies and drops them, or keeps them for the drawing measurement.
class FabricaQueCuenta : public tpx::FabricaDestinos {
public:
    struct Destino : tpx::DestinoCupones {
        FabricaQueCuenta& f;
        explicit Destino(FabricaQueCuenta& fa) : f(fa) {}
        void Agrego(const tpx::DatosInforme& d) override {
            benchmark::DoNotOptimize(d.Ranuras);
            if (f.guardo > 0 && f.copias.load() < f.guardo) {
                std::lock_guard<std::mutex> l(f.m);
                f.guardados.push_back(d);
            }
            ++f.copias;
        }
        fs::path Termino() override { return {}; }
    };
    std::unique_ptr<tpx::DestinoCupones> Abro(std::int64_t) override { return std::make_unique<Destino>(*this); }
    std::atomic<long long> copias{0};
    long long guardo = 0;
    std::mutex m;
    std::vector<tpx::DatosInforme> guardados;
};

const std::vector<tpx::PlanDelLote>& PlanesDelLote() {
    static const std::vector<tpx::PlanDelLote> planes =
        tpx::PlanesConVencimiento(BaseLey(), tpx::PerfilLey::Ley4798(), {2024, 1, 1}, {2024, 12, 31}, 1, 960);
    return planes;
}

tpx::OpcionesLote Opciones(int obreros) {
    tpx::OpcionesLote o;
    o.Obreros = obreros;
    return o;
}

void BM_MotorLote(benchmark::State& state) {
    const auto& planes = PlanesDelLote();
    long long cupones = 0;
    for (auto _ : state) {
        FabricaQueCuenta fabrica;
        const auto r = tpx::CorroLote(BaseLey(), tpx::PerfilLey::Ley4798(), planes, fabrica,
                                      Opciones(static_cast<int>(state.range(0))));
        if (!r.Rechazadas.empty()) state.SkipWithError(("cuota rechazada: " + r.Rechazadas.front().Motivo).c_str());
        cupones += fabrica.copias.load() / 2;
    }
    state.counters["cupones_por_s"] = benchmark::Counter(static_cast<double>(cupones), benchmark::Counter::kIsRate);
}

void BM_CodigosPdf417(benchmark::State& state) {
    tpx::EntradaPDF417 e;
    e.CuitDigitos = "20123456789";
    e.Vencimiento = {2024, 7, 10};
    e.Presentacion = 123456;
    e.ApyNom = tpx::Valor(std::string("MUÑOZ JOSÉ MARÍA"));
    e.InteresAplicado = 26.78;
    int n = 0;
    for (auto _ : state) {
        e.Cuota = n % 12 + 1;
        for (int i = 0; i < 11; ++i) e.Rubros[i] = 100.0 + n + i;
        e.TotalPagarDoble = 1365.59 + n;
        ++n;
        tpx::SimboloPDF417 simbolo;
        if (!simbolo.CodificoPDF417(tpx::ComponerDatosPDF417(e))) state.SkipWithError("no se codificó");
        benchmark::DoNotOptimize(simbolo.DibujoImagenPDF417());
    }
    state.counters["cupones_por_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

// 600 copies built by the engine (300 installments), drawn into one PDF, finished.
void BM_Dibujo(benchmark::State& state) {
    static std::vector<tpx::DatosInforme> copias;
    if (copias.empty()) {
        FabricaQueCuenta fabrica;
        fabrica.guardo = 600;
        tpx::CorroLote(BaseLey(), tpx::PerfilLey::Ley4798(), PlanesDelLote(), fabrica, Opciones(1));
        copias = std::move(fabrica.guardados);
        copias.resize(600);
    }
    const tpx::PlantillaInforme plantilla(Programa() /
                                          (state.range(0) == 3 ? "SI404Tpx-talon.json" : "SI404Tpx.json"));
    const fs::path pdf = Temporal().Ruta() / "dibujo.pdf";
    for (auto _ : state) {
        tpx::EscritorPdfCupones escritor(pdf, plantilla);
        for (const auto& c : copias) escritor.Agrego(c);
        escritor.Termino();
    }
    state.counters["cupones_por_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 300, benchmark::Counter::kIsRate);
}

void BM_Plantilla(benchmark::State& state) {
    const tpx::PlantillaInforme plantilla(Programa() /
                                          (state.range(0) == 3 ? "SI404Tpx-talon.json" : "SI404Tpx.json"));
    const auto& muestras = tpx::CuponesDemo();
    for (auto _ : state)
        if (!tpx::VerificoPlantilla(plantilla, muestras).PrimeraFalla().empty()) state.SkipWithError("plantilla rechazada");
}

// The check a print asks for, on a new copy of the template each time (nothing remembered in this
// process): with the verdict kept in the cache folder by the first, or with the cache emptied.
void BM_Veredicto(benchmark::State& state) {
    const bool guardado = state.range(0) == 1;
    const fs::path carpeta = Temporal().Ruta() / ("veredicto-" + std::to_string(state.range(0)));
    fs::remove_all(carpeta);
    fs::create_directories(carpeta);
    ::setenv("XDG_CACHE_HOME", (guardado ? CacheGuardada() : CacheVacia()).c_str(), 1);
    tpx::CuponesDemo();
    int n = 0;
    const auto copia = [&] {
        const fs::path archivo = carpeta / ("SI404Tpx-" + std::to_string(n++) + ".json");
        fs::copy_file(Programa() / "SI404Tpx.json", archivo);
        return archivo;
    };
    if (guardado) tpx::ExijoPlantillaVerificada(tpx::PlantillaInforme(copia()));
    for (auto _ : state) {
        state.PauseTiming();
        const tpx::PlantillaInforme plantilla(copia());
        std::error_code ec;
        if (!guardado) fs::remove_all(CacheVacia(), ec);
        state.ResumeTiming();
        tpx::ExijoPlantillaVerificada(plantilla);
    }
}

}  // namespace

BENCHMARK(BM_ProcesoCupon)->Name("Proceso/cupon")->ArgNames({"salida", "antes"})
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcesoTalonario)->Name("Proceso/talonario")->ArgNames({"por_hoja", "antes"})
    ->Args({1, 0})->Args({1, 1})->Args({3, 0})->Args({3, 1})->Iterations(2)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcesoLote)->Name("Proceso/lote")->ArgNames({"por_hoja", "antes"})
    ->Args({1, 0})->Args({1, 1})->Args({3, 0})->Args({3, 1})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcesoLoteUnPlan)->Name("Proceso/lote_un_plan")->ArgNames({"antes"})->Arg(0)->Arg(1)->Iterations(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcesoLoteGrande)->Name("Proceso/lote_grande")->ArgNames({"antes"})->Arg(0)->Arg(1)->Iterations(1)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Veredicto)->Name("Veredicto")->ArgNames({"guardado"})->Arg(1)->Arg(0)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MotorLote)->Name("Motor/lote")->Arg(1)->Arg(2)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodigosPdf417)->Name("Codigos/pdf417")->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dibujo)->Name("Dibujo")->Arg(1)->Arg(3)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plantilla)->Name("Plantilla")->Arg(1)->Arg(3)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts, for the drawing measurement
    return bench::CorroBancos(argc, argv, &Temporal(), [] {
        std::fprintf(stderr, "Generando la moratoria de tamaño completo...\n");
        BaseLey();
        // Both templates' verdicts kept before any measured process (the built tpx's only).
        for (const char* porHoja : {"1", "3"})
            CorroTpx("talonario", {"--ley", "4798", "--presentacion", "1", "--por-hoja", porHoja, "--pdf",
                                   (Temporal().Ruta() / "previo.pdf").string()});
    });
}
