// A coupon brought to the counter, at full size: law 4798's moratorium of 250k plans of 12
// installments written once by the program's generator, a local database linked to it with a
// million rows on the register (among them the copies of the coupons presented). Measured:
//   Verificar/linea       a presented payment line read and compared: the register's copies by
//                         line, the plan in the law, today's coupon built (a random plan of 200)
//   Verificar/bloque      the same from the PDF417 block
//   Decodifico/pagina300  both codes read with zxing-cpp from a coupon's page drawn at 300 dpi
//   Decodifico/pdf        a coupon's PDF drawn at 300 dpi by poppler and its codes read
//
//   build/bench/BenchVerificar [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <memory>
#include <random>

#include <poppler-qt6.h>

#include "SoporteBench.h"
#include "common/Error.h"
#include "coupon/Cupon.h"
#include "coupon/CuponPresentado.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "report/EscritorPdfCupones.h"
#include "report/LectorCuponImagen.h"
#include "report/PlantillaInforme.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t FilasRegistro = 1000000;
constexpr int Presentados = 200;

bench::Carpeta& Temporal() {
    static bench::Carpeta carpeta("verificar");
    return carpeta;
}

struct Presentado {
    std::string Linea, Bloque;
};

struct Datos {
    std::unique_ptr<tpx::BaseDatos> Base;
    std::vector<Presentado> Cupones;
    fs::path Pdf;
    QImage Pagina;
};

Datos& Comunes() {
    static Datos d;
    return d;
}

tpx::CopiaEmitida Fila(std::int64_t i, const std::string& linea) {
    tpx::CopiaEmitida c;
    c.Momento = 1700000000 + i * 7;
    c.Usuario = "ana";
    c.Maquina = "caja1";
    c.Ley = 4798;
    c.Presentacion = 1 + (i / 24) % bench::Presentaciones;
    c.Cuota = 1 + (i / 2) % 12;
    c.Copia = i % 2 ? "P/T.P.X." : "P/Contribuyente";
    c.Impresora = "Caja_1";
    c.Trabajo = static_cast<int>(i + 1);
    c.Total = tpx::Moneda::DesdeDiezmilesimos(117998300);
    c.Vencimiento = tpx::Fecha{2024, 5, 10};
    c.CondicionInteres = true;
    c.LineaPago = linea;
    return c;
}

void Preparo() {
    const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798();
    const fs::path sistema = Temporal().Ruta() / "Ley4798";
    fs::create_directories(sistema / "Datos");
    tpx::GeneroMoratoriaGrande(sistema / "Datos", perfil, bench::Presentaciones, bench::CuotasPorPlan,
                               bench::FilasPorPresentacion);
    tpx::BaseDatos::Crear(Temporal().Ruta() / "Marbeq.db");
    Datos& d = Comunes();
    d.Base = tpx::BaseDatos::Abrir(Temporal().Ruta() / "Marbeq.db");
    std::string ruta, texto = sistema.string();
    tpx::CargoCamino(*d.Base, perfil, ruta);
    if (!tpx::VinculoCarpeta(*d.Base, perfil, texto, ruta)) throw tpx::ErrorTpx("no se vinculó " + texto);

    // The register: a million rows, each with a line of its own.
    constexpr std::int64_t Tanda = 20000;
    for (std::int64_t desde = 0; desde < FilasRegistro; desde += Tanda) {
        std::vector<tpx::CopiaEmitida> tanda;
        for (std::int64_t i = desde; i < std::min(FilasRegistro, desde + Tanda); ++i) {
            std::string linea = "4042328158758720240300001179983202405" + std::to_string(10000000 + i);
            tanda.push_back(Fila(i, linea));
        }
        tpx::Transaccion t(*d.Base);
        tpx::AnotoCopias(*d.Base, tanda);
        t.Confirmar();
    }
    // The coupons presented: built as a print builds them, their copies on the register.
    std::mt19937 azar(29);
    std::uniform_int_distribution<std::int64_t> plan(1, bench::Presentaciones);
    std::uniform_int_distribution<std::int64_t> cuota(1, bench::CuotasPorPlan);
    const tpx::PlantillaInforme plantilla(fs::path(TPX_FUENTES) / "plantillas" / "SI404Tpx.json");
    std::vector<tpx::DatosInforme> paginas;
    while (static_cast<int>(d.Cupones.size()) < Presentados) {
        const std::int64_t p = plan(azar), c = cuota(azar);
        if (tpx::VerificoCuota(*d.Base, perfil, p, c) != tpx::Rechazo::Ninguno) continue;
        tpx::SolicitudCupon s{.Base = *d.Base, .Perfil = perfil, .Presentacion = p, .Cuota = c,
                              .CarpetaPrograma = Temporal().Ruta(), .ConInteres = true, .Hoy = tpx::Fecha::Hoy()};
        tpx::ValoresCupon v;
        tpx::ArmoCuponEnMemoria(s, v, {"P/Contribuyente"}, [&](const tpx::DatosInforme& datos) {
            if (paginas.empty()) paginas.push_back(datos);
        });
        tpx::CopiaEmitida copia = Fila(0, v.LineaPago);
        copia.Presentacion = p;
        copia.Cuota = c;
        tpx::AnotoCopias(*d.Base, {copia});
        d.Cupones.push_back({v.LineaPago, v.DatosPDF417});
    }
    d.Pdf = Temporal().Ruta() / "cupon.pdf";
    tpx::GeneroPdf(d.Pdf, plantilla, paginas);
    auto documento = Poppler::Document::load(QString::fromStdString(d.Pdf.string()));
    if (!documento) throw tpx::ErrorTpx("no se abrió el PDF del cupón");
    documento->setRenderHint(Poppler::Document::Antialiasing, true);
    d.Pagina = documento->page(0)->renderToImage(300, 300);
}

void Verifico(benchmark::State& state, bool bloque) {
    Datos& d = Comunes();
    const tpx::PedidoVerificacion pedido{.Base = *d.Base, .Leyes = {&tpx::PerfilLey::Ley4798()}, .Hoy = tpx::Fecha::Hoy(),
                                         .CarpetaPrograma = Temporal().Ruta()};
    std::size_t i = 0, vigentes = 0;
    for (auto _ : state) {
        const Presentado& c = d.Cupones[i++ % d.Cupones.size()];
        const auto v = tpx::VerificoCuponPresentado(pedido, bloque ? tpx::LeoBloquePDF417(c.Bloque)
                                                                   : tpx::LeoLineaPago(c.Linea));
        vigentes += v.Estado() == tpx::EstadoCupon::Vigente;
    }
    if (vigentes != static_cast<std::size_t>(state.iterations())) state.SkipWithError("un cupón presentado no vale");
    state.counters["filas_registro"] = static_cast<double>(FilasRegistro);
    bench::MemoriaMaxima(state);
}

void Pagina(benchmark::State& state) {
    std::size_t leidos = 0;
    for (auto _ : state) {
        const auto codigos = tpx::LeoCodigosDeImagen(Comunes().Pagina);
        leidos += codigos.Lineas.size() + codigos.Bloques.size();
    }
    if (leidos != 2 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("no se leyeron los dos códigos");
    state.counters["pixeles_M"] = Comunes().Pagina.width() * Comunes().Pagina.height() / 1e6;
}

void Pdf(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tpx::LeoCuponDeArchivo(Comunes().Pdf));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication aplicacion(argc, argv);
    benchmark::RegisterBenchmark("Verificar/linea", [](benchmark::State& s) { Verifico(s, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Verificar/bloque", [](benchmark::State& s) { Verifico(s, true); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Decodifico/pagina300", Pagina)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Decodifico/pdf", Pdf)->Unit(benchmark::kMillisecond)->Iterations(5);
    return bench::CorroBancos(argc, argv, &Temporal(), Preparo);
}
