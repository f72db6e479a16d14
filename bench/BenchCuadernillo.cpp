// Speed and memory of a booklet: many coupons drawn into one PDF by EscritorPdfCupones, one
// thread, with the single coupon's template (a coupon to an A4 page) and the compact one (three
// to a sheet). The coupons are the demo coupons of both laws as a print makes them, each with its
// own symbol picture (decoded again for every coupon, as in a real run). Each template is also
// drawn with only one kind of element, to see where the time goes. Then 3,000 coupons into one
// file with the memory in use (resident set) along the way.
//
// The demo coupons repeat their texts, whose fitted sizes the template keeps; in a real batch the
// names, addresses and amounts change from coupon to coupon and each is fitted to its box:
//   CuponesDistintos/N      300 coupons whose every changing text differs, N per sheet
//   TextosDistintos/camino  only those texts, each fitted to its template box and drawn, with the
//                           painter's boundingRect and drawText (camino 0, two layouts of each
//                           text) or with TextoEnCaja (camino 1, one): compare them as a ratio
//
//   build/bench/BenchCuadernillo [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SoporteBench.h"
#include "corrida/PlantillaVerificada.h"
#include "report/EscritorPdfCupones.h"
#include "report/PlantillaInforme.h"
#include "report/TextoEnCaja.h"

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

// Texts as a batch's coupons carry them, different for every coupon `i`: the formula's own kind
// of text (a name, an address, an amount, the amount in words) at a length that varies.
std::string TextoDistinto(const std::string& formula, int i) {
    static const char* const apellidos[] = {"GONZALEZ", "RODRIGUEZ", "FERNANDEZ DE LA TORRE", "LOPEZ", "MARTINEZ SAAVEDRA",
                                            "PEREZ", "GARCIA BALCARCE", "SANCHEZ", "ROMERO", "SOSA"};
    static const char* const nombres[] = {"ANA", "JUAN CARLOS", "MARIA DE LOS ANGELES", "JOSE", "LUCIA BEATRIZ",
                                          "PEDRO", "SILVIA", "MIGUEL ANGEL"};
    const std::string n = std::to_string(i);
    const std::string importe = std::to_string(1000 + i * 37) + "," + std::to_string(10 + i % 90);
    if (formula == "fNom") return std::string(apellidos[i % 10]) + " " + n + ", " + nombres[i % 8];
    if (formula == "fCuit") return "20-" + std::to_string(20000000 + i * 7919) + "-" + std::to_string(i % 10);
    if (formula == "fDomicilio")
        return "CALLE " + std::string(apellidos[(i / 10) % 10]) + " " + n + ", PISO " + std::to_string(i % 12) +
               " DEPTO. B, BARRIO CENTRO, LOCALIDAD " + nombres[(i / 8) % 8];
    if (formula == "fImpLet")
        return "SON PESOS " + std::string(i % 2 ? "UN MIL " : "DOS MIL ") + nombres[i % 8] + " " + n +
               " CON " + std::to_string(10 + i % 90) + "/100";
    if (formula == "fMsg") return "Abone antes del vencimiento de la cuota " + n + " en cualquier sucursal habilitada.";
    if (formula == "fCopia" || formula == "Ley" || formula == "fAst") return "";  // the same on every coupon
    return importe;
}

// The formula a text element shows (its first one), empty for a text of literals only.
std::string FormulaDe(const tpx::ElementoInforme& e) {
    for (const auto& p : e.Piezas)
        if (p.Tipo != tpx::PiezaTexto::Clase::Literal) return p.Texto;
    return {};
}

// The demo coupons with every changing text different from coupon to coupon.
std::vector<tpx::DatosInforme> CuponesDistintos(int cantidad) {
    auto cupones = Cupones(cantidad);
    for (int i = 0; i < cantidad; ++i)
        for (const auto& r : tpx::TablaRanuras) {
            const std::string formula(r.Formula);
            const std::string texto = TextoDistinto(formula, i);
            if (!texto.empty()) cupones[i].Ranuras[r.Numero] = formula + "='" + texto + "' ";
        }
    return cupones;
}

void BM_CuponesDistintos(benchmark::State& state) {
    const tpx::PlantillaInforme plantilla(Plantillas() / (state.range(0) == 3 ? "SI404Tpx-talon.json" : "SI404Tpx.json"));
    const auto cupones = CuponesDistintos(300);
    for (auto _ : state) {
        tpx::EscritorPdfCupones escritor(Salida(), plantilla);
        for (const auto& c : cupones) escritor.Agrego(c);
        escritor.Termino();
    }
    fs::remove(Salida());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cupones.size()));
}

// The changing texts of 300 coupons, each fitted to its box of the single coupon's template as the
// coupon fits it (smaller sizes until it fits) and drawn into a 1200 dpi PDF, ten coupons' texts
// to a page so that each page's own cost (compressing it) does not hide theirs.
void BM_TextosDistintos(benchmark::State& state) {
    const bool armado = state.range(0) == 1;
    const tpx::PlantillaInforme plantilla(Plantillas() / "SI404Tpx.json");
    std::vector<std::pair<const tpx::ElementoInforme*, std::string>> cambian;
    for (const auto& e : plantilla.Elementos())
        if (e.Tipo == Clase::Texto && !FormulaDe(e).empty() && !TextoDistinto(FormulaDe(e), 0).empty())
            cambian.emplace_back(&e, FormulaDe(e));
    std::int64_t textos = 0;
    for (auto _ : state) {
        QPdfWriter pdf(QString::fromStdString(Salida().string()));
        pdf.setResolution(1200);
        pdf.setPageSize(QPageSize(QSizeF(plantilla.AnchoMm(), plantilla.AltoMm()), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QPainter p(&pdf);
        const double k = 1200 / 25.4;
        for (int i = 0; i < 300; ++i) {
            if (i > 0 && i % 10 == 0) pdf.newPage();
            for (const auto& [e, formula] : cambian) {
                const QString texto = QString::fromStdString(TextoDistinto(formula, i));
                const QRectF caja(e->Caja.x() * k, e->Caja.y() * k, e->Caja.width() * k, e->Caja.height() * k);
                const int banderas = e->Alineacion | (e->Ajuste ? Qt::TextWordWrap : 0);
                QFont fuente(e->Familia);
                fuente.setPointSizeF(e->Puntos);
                fuente.setBold(e->Negrita);
                fuente.setKerning(true);
                std::optional<tpx::TextoEnCaja> medido;
                for (;;) {
                    p.setFont(fuente);
                    QRectF necesario;
                    if (armado) {
                        medido.emplace(p, caja, banderas, texto);
                        necesario = medido->Limites();
                    } else {
                        necesario = p.boundingRect(caja, banderas, texto);
                    }
                    if (necesario.width() <= caja.width() + 0.5 && necesario.height() <= caja.height() + 0.5) break;
                    if (fuente.pointSizeF() * 0.95 < e->Puntos * 0.6) break;
                    fuente.setPointSizeF(fuente.pointSizeF() * 0.95);
                }
                p.setPen(Qt::black);
                if (armado)
                    medido->Dibujo();
                else
                    p.drawText(caja, banderas, texto);
                ++textos;
            }
        }
        p.end();
    }
    fs::remove(Salida());
    state.SetLabel(armado ? "TextoEnCaja" : "boundingRect+drawText");
    state.SetItemsProcessed(textos);
}

}  // namespace

BENCHMARK(BM_CuponesDistintos)->Name("CuponesDistintos")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TextosDistintos)->Name("TextosDistintos")->ArgName("camino")->Arg(0)->Arg(1)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Cuadernillo, un_cupon_por_hoja, "SI404Tpx.json")->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Cuadernillo, tres_por_hoja, "SI404Tpx-talon.json")->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_MemoriaTresMil, un_cupon_por_hoja, "SI404Tpx.json")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_MemoriaTresMil, tres_por_hoja, "SI404Tpx-talon.json")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts
    return bench::CorroBancos(argc, argv, nullptr);
}
