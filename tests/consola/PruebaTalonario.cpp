// Booklets and batches through the built `tpx`, on the demo data of both laws: sampled sheets
// rasterised and both codes of every coupon on them read back and compared with the single
// coupon's values for the same installment; refusals, ranges, copies and usage mistakes; the
// batch's files, summary, rerun and Ctrl+C; the booklet's print into a print folder.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "common/CodigoPagina.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::Salida;

// `programa args...` with its standard output; the test fails when it does not end with 0.
std::string Ejecuto(const std::vector<std::string>& argumentos) {
    CarpetaTemporal tmp;
    const auto out = tmp.Ruta() / "out";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nulo = open("/dev/null", O_WRONLY);
        dup2(fo, 1);
        dup2(nulo, 2);
        std::vector<std::string> copia = argumentos;
        std::vector<char*> argv;
        for (auto& a : copia) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << argumentos[0] << " falló";
    return prueba::LeoArchivo(out);
}

int Paginas(const fs::path& pdf) {
    const std::string info = Ejecuto({"pdfinfo", pdf.string()});
    const auto p = info.find("Pages:");
    return p == std::string::npos ? -1 : std::stoi(info.substr(p + 6));
}

std::string TextoPagina(const fs::path& pdf, int pagina) {
    const std::string n = std::to_string(pagina);
    return Ejecuto({"pdftotext", "-f", n, "-l", n, pdf.string(), "-"});
}

int Apariciones(const std::string& texto, const std::string& buscado) {
    int n = 0;
    for (auto p = texto.find(buscado); p != std::string::npos; p = texto.find(buscado, p + buscado.size())) ++n;
    return n;
}

std::string Copia(int ejemplar) { return ejemplar == 0 ? "P/T.P.X." : "P/Contribuyente"; }

// What the single coupon gives for an installment: the payment line as the Code 128 reads it
// (an odd-length line gets a "0" appended) and the PDF417 block as its bytes (Windows-1252).
struct Esperado {
    std::string Barra;
    std::string Bloque;
    std::string Total;     // "1365.59"
    std::string Vence;     // "10/07/2024"
};

// Reads `f...='valor'` from a coupon formula.
std::string ValorFormula(const QJsonArray& formulas, const std::string& nombre) {
    for (const auto& f : formulas) {
        const std::string t = f.toString().toStdString();
        if (t.rfind(nombre + "='", 0) == 0) {
            const auto fin = t.find('\'', nombre.size() + 2);
            return t.substr(nombre.size() + 2, fin - nombre.size() - 2);
        }
    }
    return {};
}

// A PDF's pages rasterised at 300 dpi; each coupon band's codes read back.
struct Codigos {
    std::vector<std::string> Barras, Simbolos;
};

Codigos LeoBanda(const QImage& hoja, int y0, int y1) {
    const QImage banda = hoja.copy(0, y0, hoja.width(), std::min(y1, hoja.height()) - y0);
    const ZXing::ImageView vista(banda.constBits(), banda.width(), banda.height(), ZXing::ImageFormat::Lum,
                                 static_cast<int>(banda.bytesPerLine()));
    Codigos c;
    for (const auto& r : ZXing::ReadBarcodes(
             vista, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::PDF417).setTryHarder(true)))
        (r.format() == ZXing::BarcodeFormat::Code128 ? c.Barras : c.Simbolos).emplace_back(r.bytes().begin(), r.bytes().end());
    return c;
}

struct CsvFila {
    std::string Ley, Presentacion, Cuotas, Total, Archivo, Observacion, Pedido;
};

// The summary's rows (after its header), quoted fields read back.
std::vector<CsvFila> LeoResumen(const fs::path& archivo) {
    const std::string texto = prueba::LeoArchivo(archivo);
    std::vector<std::vector<std::string>> filas(1, std::vector<std::string>(1));
    bool comillas = false;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (comillas) {
            if (c == '"' && i + 1 < texto.size() && texto[i + 1] == '"') filas.back().back() += '"', ++i;
            else if (c == '"') comillas = false;
            else filas.back().back() += c;
        } else if (c == '"') {
            comillas = true;
        } else if (c == ',') {
            filas.back().emplace_back();
        } else if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') {
            ++i;
            filas.emplace_back(1);
        } else {
            filas.back().back() += c;
        }
    }
    if (filas.back() == std::vector<std::string>(1)) filas.pop_back();
    std::vector<CsvFila> r;
    EXPECT_FALSE(filas.empty());
    if (filas.empty()) return r;
    EXPECT_EQ(filas[0],
              (std::vector<std::string>{"ley", "presentacion", "cuotas", "total", "archivo", "observacion", "pedido"}));
    for (std::size_t i = 1; i < filas.size(); ++i) {
        EXPECT_EQ(filas[i].size(), 7u) << "fila " << i;
        filas[i].resize(7);
        r.push_back({filas[i][0], filas[i][1], filas[i][2], filas[i][3], filas[i][4], filas[i][5], filas[i][6]});
    }
    return r;
}

std::set<std::string> Archivos(const fs::path& carpeta) {
    std::set<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.insert(e.path().filename().string());
    return nombres;
}

std::size_t Lineas(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// The demo data of both laws, made once for the suite; the outputs go to each test's own folder.
class Talonario : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new CarpetaTemporal;
        const Salida s = prueba::EjecutoTpx({"demo", "--carpeta", demo_->Texto()});
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
        esperados_ = new std::map<std::tuple<int, std::int64_t, std::int64_t>, Esperado>;
    }
    static void TearDownTestSuite() {
        delete esperados_;
        delete demo_;
    }

    static Salida Tpx(std::vector<std::string> argumentos) {
        argumentos.insert(argumentos.begin() + 1, {"--carpeta", demo_->Texto()});
        return prueba::EjecutoTpx(argumentos);
    }

    // The single coupon of the installment, as `tpx cupon --json` gives it.
    static const Esperado& Cupon(int ley, std::int64_t presentacion, std::int64_t cuota) {
        const auto clave = std::make_tuple(ley, presentacion, cuota);
        if (auto it = esperados_->find(clave); it != esperados_->end()) return it->second;
        const Salida s = Tpx({"cupon", "--ley", std::to_string(ley), "--presentacion", std::to_string(presentacion),
                              "--cuota", std::to_string(cuota), "--json"});
        EXPECT_EQ(s.Codigo, 0) << s.Errores;
        const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(s.Estandar)).object();
        Esperado e;
        e.Barra = j["lineaPago"].toString().toStdString();
        if (e.Barra.size() % 2) e.Barra += "0";
        e.Bloque = tpx::DesdeUtf8(j["DatosPDF417"].toString().toStdString(), "CP1252");
        e.Total = ValorFormula(j["formulas"].toArray(), "fTotPagar");
        e.Vence = ValorFormula(j["formulas"].toArray(), "fVencim");
        EXPECT_FALSE(e.Barra.empty() || e.Bloque.empty() || e.Total.empty()) << s.Estandar;
        return esperados_->emplace(clave, e).first->second;
    }

    // Sheet `pagina` of a booklet whose coupons are `cuotas` (both copies each, in order, or the
    // one `copia` when it is 0 or 1), `porHoja` to a sheet and an installment's copies never over
    // two sheets: each coupon's band read at 300 dpi must show exactly its own installment's
    // payment line and data block, and its copy label.
    std::vector<std::string> RevisoHoja(const fs::path& pdf, int pagina, int porHoja, int ley, std::int64_t pres,
                                        const std::vector<std::int64_t>& cuotas, int copia = -1) {
        std::vector<std::string> fallas;
        const int porCuota = copia < 0 ? 2 : 1;
        const std::string p = std::to_string(pagina);
        const auto prefijo = tmp_.Ruta() / ("hoja" + p);
        Ejecuto({"pdftoppm", "-r", "300", "-gray", "-png", "-f", p, "-l", p, "-singlefile", pdf.string(),
                 prefijo.string()});
        QImage hoja(QString::fromStdString(prefijo.string() + ".png"));
        if (hoja.isNull()) return {"no se pudo rasterizar la hoja " + p};
        hoja = hoja.convertToFormat(QImage::Format_Grayscale8);
        const int total = static_cast<int>(cuotas.size()) * porCuota;
        const int enHoja = porHoja >= porCuota ? porHoja / porCuota * porCuota : porHoja;
        for (int k = 0; k < enHoja; ++k) {
            const int indice = (pagina - 1) * enHoja + k;
            if (indice >= total) break;
            const std::int64_t cuota = cuotas[indice / porCuota];
            const int ejemplar = copia < 0 ? indice % 2 : copia;
            const Esperado& e = Cupon(ley, pres, cuota);
            const std::string donde = "hoja " + p + ", cupón " + std::to_string(k + 1) + " (cuota " +
                                      std::to_string(cuota) + ", " + Copia(ejemplar) + "): ";
            // A sheet of three is cut in thirds of 99 mm; a single coupon has the page.
            const double alto = porHoja == 1 ? hoja.height() : 99 * 300 / 25.4;
            const Codigos c = LeoBanda(hoja, static_cast<int>(std::lround(k * alto)),
                                       static_cast<int>(std::lround((k + 1) * alto)));
            if (c.Barras != std::vector<std::string>{e.Barra})
                fallas.push_back(donde + "el código de pago leído no es " + e.Barra + " (" +
                                 std::to_string(c.Barras.size()) + " leídos" + (c.Barras.empty() ? "" : ": " + c.Barras[0]) + ")");
            if (c.Simbolos != std::vector<std::string>{e.Bloque})
                fallas.push_back(donde + "el PDF417 leído no es el bloque de la cuota (" +
                                 std::to_string(c.Simbolos.size()) + " leídos)");
            const double pt = 72 / 25.4;
            const std::string texto =
                porHoja == 1 ? TextoPagina(pdf, pagina)
                             : Ejecuto({"pdftotext", "-f", p, "-l", p, "-x", "0", "-y", std::to_string(std::lround(k * 99 * pt)),
                                        "-W", "596", "-H", std::to_string(std::lround(99 * pt) - 1), pdf.string(), "-"});
            if (texto.find(Copia(ejemplar)) == std::string::npos || texto.find(Copia(1 - ejemplar)) != std::string::npos)
                fallas.push_back(donde + "no lleva sólo la leyenda " + Copia(ejemplar));
            if (texto.find(e.Total) == std::string::npos) fallas.push_back(donde + "falta el total " + e.Total);
        }
        return fallas;
    }

    static std::string Junto(const std::vector<std::string>& lineas) {
        std::string s;
        for (const auto& l : lineas) s += l + "\n";
        return s;
    }

    static std::vector<std::int64_t> DeUnoA(std::int64_t n) {
        std::vector<std::int64_t> v;
        for (std::int64_t i = 1; i <= n; ++i) v.push_back(i);
        return v;
    }

    static fs::path Demo() { return demo_->Ruta(); }

    CarpetaTemporal tmp_;

private:
    static CarpetaTemporal* demo_;
    static std::map<std::tuple<int, std::int64_t, std::int64_t>, Esperado>* esperados_;
};
CarpetaTemporal* Talonario::demo_ = nullptr;
std::map<std::tuple<int, std::int64_t, std::int64_t>, Esperado>* Talonario::esperados_ = nullptr;

// ---- The booklet's coupons read back ----

// The 120-installment plan, both copies: 240 coupons, an installment's two to a sheet of three
// (its third place empty) or one to a page; the first, a middle and the last sheet read back
// coupon by coupon.
TEST_F(Talonario, CadaCuponDeHojasMuestreadasLlevaSusCodigosYSuLeyenda) {
    struct Caso {
        int Ley;
        int PorHoja;
        int Paginas;
        std::vector<int> Muestras;
    };
    const std::vector<Caso> casos = {
        {4798, 3, 120, {1, 34, 120}},
        {4884, 3, 120, {1, 57, 120}},
        {4798, 1, 240, {1, 2, 240}},
        {4884, 1, 240, {1, 151, 240}},
    };
    const std::int64_t pres = tpx::Demo::PresCientoVeinteCuotas;
    ASSERT_EQ(tpx::CuotasDe(pres), 120);
    for (const auto& c : casos) {
        SCOPED_TRACE("ley " + std::to_string(c.Ley) + ", " + std::to_string(c.PorHoja) + " por hoja");
        const auto pdf = tmp_.Ruta() / ("talonario-" + std::to_string(c.Ley) + "-" + std::to_string(c.PorHoja) + ".pdf");
        const Salida s = Tpx({"talonario", "--ley", std::to_string(c.Ley), "--presentacion", std::to_string(pres),
                              "--por-hoja", std::to_string(c.PorHoja), "--pdf", pdf.string()});
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
        EXPECT_EQ(s.Errores, "");
        EXPECT_NE(s.Estandar.find("120 cuotas en " + std::to_string(c.Paginas) + " hojas"), std::string::npos) << s.Estandar;
        ASSERT_EQ(Paginas(pdf), c.Paginas);
        EXPECT_EQ(prueba::FallasPdf(pdf), "");
        for (int hoja : c.Muestras) {
            const auto fallas = RevisoHoja(pdf, hoja, c.PorHoja, c.Ley, pres, DeUnoA(120));
            EXPECT_TRUE(fallas.empty()) << Junto(fallas);
        }
    }
}

// One plan's PDF of a batch: the installments due in the period, both copies, read back; its
// summary row totals their amounts to pay.
TEST_F(Talonario, ElPdfDeUnPlanDelLoteLlevaLasCuotasDelPeriodo) {
    const std::int64_t pres = tpx::Demo::PresCientoVeinteCuotas;
    for (int ley : prueba::NumerosDeLeyes()) {
        SCOPED_TRACE("ley " + std::to_string(ley));
        // Installments 7 and 8 fall due in the period from the first's due date to the second's.
        const auto fecha = [](const std::string& dmy) { return dmy.substr(6, 4) + "-" + dmy.substr(3, 2) + "-" + dmy.substr(0, 2); };
        const Esperado& siete = Cupon(ley, pres, 7);
        const Esperado& ocho = Cupon(ley, pres, 8);
        const auto carpeta = tmp_.Ruta() / std::to_string(ley);
        const Salida s = Tpx({"lote", "--ley", std::to_string(ley), "--vencen-desde", fecha(siete.Vence), "--vencen-hasta",
                              fecha(ocho.Vence), "--presentaciones", std::to_string(pres) + "-" + std::to_string(pres),
                              "--por-hoja", "3", "--salida", carpeta.string()});
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
        const std::string nombre = std::to_string(ley) + "-" + std::to_string(pres) + ".pdf";
        EXPECT_EQ(Archivos(carpeta), (std::set<std::string>{nombre, "resumen.csv", "manifiesto.txt", ".manifiesto.cerrojo"}));
        const auto filas = LeoResumen(carpeta / "resumen.csv");
        ASSERT_EQ(filas.size(), 1u);
        EXPECT_EQ(filas[0].Presentacion, std::to_string(pres));
        EXPECT_EQ(filas[0].Cuotas, "2");
        const auto centavos = [](const std::string& t) { return std::llround(std::stod(t) * 100); };
        EXPECT_EQ(centavos(filas[0].Total), centavos(siete.Total) + centavos(ocho.Total));
        EXPECT_EQ(fs::path(filas[0].Archivo), carpeta / nombre);
        ASSERT_EQ(Paginas(carpeta / nombre), 2);
        EXPECT_EQ(prueba::FallasPdf(carpeta / nombre), "");
        for (int hoja : {1, 2}) {
            const auto fallas = RevisoHoja(carpeta / nombre, hoja, 3, ley, pres, {7, 8});
            EXPECT_TRUE(fallas.empty()) << Junto(fallas);
        }
    }
}

// ---- The booklet command's outcomes ----

TEST_F(Talonario, RangosEjemplaresYCuotasRechazadas) {
    struct Caso {
        const char* Que;
        std::int64_t Presentacion;
        std::vector<std::string> Opciones;
        int Codigo;
        int Paginas;          // of the PDF; 0: no PDF
        int CopiaSola;        // -1 both copies; else the one copy every page carries
        std::size_t Rechazadas;  // lines on stderr naming an installment
    };
    using tpx::Demo::PresCientoVeinteCuotas, tpx::Demo::PresFinanciada, tpx::Demo::PresNoFinanciada,
        tpx::Demo::PresLocalidadInexistente;
    const std::vector<Caso> casos = {
        {"todas armadas", PresFinanciada, {}, 0, 24, -1, 0},
        {"rango", PresCientoVeinteCuotas, {"--desde-cuota", "99", "--hasta-cuota", "101"}, 0, 6, -1, 0},
        {"desde hasta el final", PresCientoVeinteCuotas, {"--desde-cuota", "119"}, 0, 4, -1, 0},
        {"hasta", PresFinanciada, {"--hasta-cuota", "2"}, 0, 4, -1, 0},
        {"una sola cuota", PresFinanciada, {"--desde-cuota", "3", "--hasta-cuota", "3"}, 0, 2, -1, 0},
        {"contribuyente", PresFinanciada, {"--ejemplares", "contribuyente"}, 0, 12, 1, 0},
        {"agencia", PresFinanciada, {"--ejemplares", "agencia"}, 0, 12, 0, 0},
        {"no financiada", PresNoFinanciada, {}, 2, 0, -1, static_cast<std::size_t>(tpx::CuotasDe(PresNoFinanciada))},
        {"localidad inexistente", PresLocalidadInexistente, {}, 2, 0, -1,
         static_cast<std::size_t>(tpx::CuotasDe(PresLocalidadInexistente))},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Que);
        const auto pdf = tmp_.Ruta() / (std::string(c.Que) + ".pdf");
        std::vector<std::string> args{"talonario", "--ley", "4798", "--presentacion", std::to_string(c.Presentacion),
                                      "--pdf", pdf.string()};
        args.insert(args.end(), c.Opciones.begin(), c.Opciones.end());
        const Salida s = Tpx(args);
        EXPECT_EQ(s.Codigo, c.Codigo) << s.Errores;
        if (c.Paginas == 0) {
            EXPECT_FALSE(fs::exists(pdf));
            EXPECT_EQ(Lineas(s.Errores), c.Rechazadas + 1) << s.Errores;  // and "Ninguna cuota ..."
            EXPECT_NE(s.Errores.find("Cuota 1: "), std::string::npos) << s.Errores;
            EXPECT_NE(s.Errores.find("Ninguna cuota del rango se pudo armar."), std::string::npos) << s.Errores;
            continue;
        }
        EXPECT_EQ(s.Errores, "");
        ASSERT_EQ(Paginas(pdf), c.Paginas);
        const int porPagina = c.CopiaSola < 0 ? 2 : 1;
        const int cuotas = c.Paginas / porPagina;
        EXPECT_NE(s.Estandar.find(cuotas == 1 ? std::string(": 1 cuota en ") : ": " + std::to_string(cuotas) + " cuotas en "),
                  std::string::npos)
            << s.Estandar;
        // First and last page: the installment and copy expected there.
        for (int pagina : {1, c.Paginas}) {
            const std::string texto = TextoPagina(pdf, pagina);
            const int copia = c.CopiaSola >= 0 ? c.CopiaSola : (pagina - 1) % 2;
            EXPECT_NE(texto.find(Copia(copia)), std::string::npos) << "página " << pagina;
            EXPECT_EQ(texto.find(Copia(1 - copia)), std::string::npos) << "página " << pagina;
        }
        if (c.CopiaSola >= 0) {
            const std::string todo = Ejecuto({"pdftotext", pdf.string(), "-"});
            EXPECT_EQ(todo.find(Copia(1 - c.CopiaSola)), std::string::npos);
        }
    }
    // The range's ends are the installments asked for: 99 first, 101 last.
    const auto rango = tmp_.Ruta() / "rango.pdf";
    for (const auto& [pagina, cuota] : {std::pair{1, 99}, std::pair{6, 101}}) {
        const std::string texto = TextoPagina(rango, pagina);
        EXPECT_NE(texto.find(Cupon(4798, PresCientoVeinteCuotas, cuota).Total), std::string::npos) << "página " << pagina;
    }
}

// Mistakes in the command line: exit 1, one line, nothing written.
TEST_F(Talonario, OrdenesMalEscritasSalenConUno) {
    const std::string pdf = (tmp_.Ruta() / "t.pdf").string();
    const std::string salida = (tmp_.Ruta() / "lote").string();
    const std::string pres = std::to_string(tpx::Demo::PresFinanciada);
    const std::vector<std::vector<std::string>> casos = {
        {"talonario", "--ley", "4798", "--presentacion", pres},
        {"talonario", "--ley", "4798", "--presentacion", pres, "--pdf", pdf, "--imprimir"},
        {"talonario", "--ley", "4798", "--presentacion", pres, "--pdf", pdf, "--desde-cuota", "5", "--hasta-cuota", "4"},
        {"talonario", "--ley", "4798", "--presentacion", pres, "--pdf", pdf, "--por-hoja", "2"},
        {"talonario", "--ley", "4798", "--presentacion", pres, "--pdf", pdf, "--ejemplares", "todos"},
        {"lote", "--ley", "4798", "--vencen-desde", "2024-13-01", "--vencen-hasta", "2024-12-31", "--salida", salida},
        {"lote", "--ley", "4798", "--vencen-desde", "2024-02-30", "--vencen-hasta", "2024-12-31", "--salida", salida},
        {"lote", "--ley", "4798", "--vencen-desde", "01/01/2024", "--vencen-hasta", "2024-12-31", "--salida", salida},
        {"lote", "--ley", "4798", "--vencen-desde", "2024-12-31", "--vencen-hasta", "2024-01-01", "--salida", salida},
        {"lote", "--ley", "4798", "--vencen-desde", "2024-01-01", "--vencen-hasta", "2024-12-31"},
        {"lote", "--ley", "4798", "--vencen-desde", "2024-01-01", "--vencen-hasta", "2024-12-31", "--salida", salida,
         "--presentaciones", "100110-100101"},
    };
    for (const auto& c : casos) {
        std::string orden;
        for (const auto& a : c) orden += a + " ";
        SCOPED_TRACE(orden);
        const Salida s = Tpx(c);
        EXPECT_EQ(s.Codigo, 1) << s.Errores;
        EXPECT_EQ(Lineas(s.Errores), 1u) << s.Errores;
        EXPECT_EQ(s.Estandar, "");
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_FALSE(fs::exists(salida));
    }
}

// The print of a booklet, with a print folder: one PDF job there, the whole booklet.
TEST_F(Talonario, ImprimirEnUnaCarpetaEsUnSoloPdf) {
    const auto carpeta = tmp_.Ruta() / "impresiones";
    fs::create_directories(carpeta);
    const Salida s = Tpx({"talonario", "--ley", "4884", "--presentacion", std::to_string(tpx::Demo::PresFinanciada),
                          "--imprimir", "--imprimir-en", carpeta.string(), "--por-hoja", "3"});
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    const auto archivos = Archivos(carpeta);
    ASSERT_EQ(archivos.size(), 1u);
    const auto pdf = carpeta / *archivos.begin();
    EXPECT_EQ(pdf.extension(), ".pdf");
    const int cuotas = tpx::CuotasDe(tpx::Demo::PresFinanciada);
    EXPECT_EQ(Paginas(pdf), cuotas);  // an installment's two copies to a sheet
    const auto fallas = RevisoHoja(pdf, 1, 3, 4884, tpx::Demo::PresFinanciada, DeUnoA(cuotas));
    EXPECT_TRUE(fallas.empty()) << Junto(fallas);
    // Both copies of every installment are on record as this booklet's, in one go.
    auto b = tpx::BaseDatos::Abrir(Demo() / "Marbeq.db");
    tpx::Resultado r = b->AbrirResultado("SELECT count(*) As n, count(DISTINCT nCuota) As c, count(DISTINCT fMomento) "
                                         "As m FROM Historial WHERE cVia = 'talonario' AND cArchivo = '" + pdf.string() + "'");
    EXPECT_EQ(r.Campo("n").AEntero(), 2 * cuotas);
    EXPECT_EQ(r.Campo("c").AEntero(), cuotas);
}

// ---- The batch ----

struct Huella {
    ino_t Inodo = 0;
    std::int64_t Modificado = 0;
    bool operator==(const Huella&) const = default;
};

Huella HuellaDe(const fs::path& archivo) {
    struct stat st {};
    if (::stat(archivo.c_str(), &st) != 0) return {};
    return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The batch's files agree with its summary: one "<ley>-<presentación>.pdf" per row with a file,
// whole (qpdf and poppler read it clean) with both copies of each installment one to a page, whichever run
// made it; besides them only the summary and the manifest with its lock.
void ArchivosSegunResumen(const fs::path& carpeta, int ley, const std::vector<CsvFila>& filas) {
    std::set<std::string> esperados{"resumen.csv", "manifiesto.txt", ".manifiesto.cerrojo"};
    for (const auto& f : filas) {
        EXPECT_EQ(f.Ley, std::to_string(ley));
        if (f.Archivo.empty()) continue;
        const std::string nombre = std::to_string(ley) + "-" + f.Presentacion + ".pdf";
        esperados.insert(nombre);
        EXPECT_EQ(fs::path(f.Archivo), carpeta / nombre);
        EXPECT_EQ(Paginas(carpeta / nombre), 2 * std::stoi(f.Cuotas)) << nombre;
        EXPECT_EQ(prueba::FallasPdf(carpeta / nombre), "");
    }
    EXPECT_EQ(Archivos(carpeta), esperados);
}

// What the local database holds besides the register: the links and the stored codes.
std::string FueraDelHistorial(const fs::path& base) {
    auto b = tpx::BaseDatos::Abrir(base);
    std::string t;
    for (const char* sql : {"SELECT Ley || '=' || cCamino As f FROM Camino ORDER BY Ley",
                            "SELECT NPRESEN || '=' || barra || '=' || hex(mancha) As f FROM Manchas"})
        for (tpx::Resultado r = b->AbrirResultado(sql); !r.Fin(); r.Siguiente()) t += r.Campo("f").ATexto() + ";";
    return t;
}

// The copies on record of the batch files in `carpeta`, by file.
std::map<std::string, int> AnotadasDelLote(const fs::path& base, const fs::path& carpeta) {
    auto b = tpx::BaseDatos::Abrir(base);
    std::map<std::string, int> r;
    for (tpx::Resultado f = b->AbrirResultado("SELECT cArchivo, count(*) As n FROM Historial WHERE cVia = 'lote' "
                                              "GROUP BY cArchivo");
         !f.Fin(); f.Siguiente())
        if (fs::path(f.Campo("cArchivo").ATexto()).parent_path() == carpeta)
            r[f.Campo("cArchivo").ATexto()] = static_cast<int>(f.Campo("n").AEntero());
    return r;
}

// A range of plans over the whole period: each financed plan's PDF, the plan that cannot be
// built listed with its reason and the others still done (exit 2); a rerun leaves the complete
// PDFs alone (and says so), builds again the one that went missing and tries the refused plan
// again; the summary is the same; the local database never changes.
TEST_F(Talonario, LotePorPlanesConUnoRechazadoYUnaSegundaCorrida) {
    using namespace tpx::Demo;
    const auto base = Demo() / "Marbeq.db";
    const std::string antes = FueraDelHistorial(base);
    const auto carpeta = tmp_.Ruta() / "lote";
    const std::vector<std::string> orden{"lote", "--ley", "4798", "--vencen-desde", "2020-01-01", "--vencen-hasta",
                                         "2035-12-31", "--presentaciones", std::to_string(PresApostrofe) + "-" +
                                         std::to_string(PresSinTipo1), "--salida", carpeta.string()};
    const Salida s = Tpx(orden);
    EXPECT_EQ(s.Codigo, 2) << s.Errores;
    // Financed plans of the range; the one with an unknown locality is listed, every installment.
    const std::vector<std::int64_t> planes{PresApostrofe, PresNombreEnie, PresNombreLargo, PresLocalidadInexistente, PresSinTipo1};
    const auto filas = LeoResumen(carpeta / "resumen.csv");
    ASSERT_EQ(filas.size(), planes.size());
    for (std::size_t i = 0; i < planes.size(); ++i) {
        SCOPED_TRACE(planes[i]);
        EXPECT_EQ(filas[i].Presentacion, std::to_string(planes[i]));
        if (planes[i] == PresLocalidadInexistente) {
            EXPECT_EQ(filas[i].Archivo, "");
            EXPECT_NE(filas[i].Observacion.find("la localidad 999999 no figura"), std::string::npos) << filas[i].Observacion;
        } else {
            EXPECT_EQ(filas[i].Cuotas, std::to_string(tpx::CuotasDe(planes[i])));
            EXPECT_EQ(filas[i].Observacion, "");
        }
    }
    EXPECT_EQ(Lineas(s.Errores), static_cast<std::size_t>(tpx::CuotasDe(PresLocalidadInexistente))) << s.Errores;
    EXPECT_EQ(s.Errores.rfind("Presentación " + std::to_string(PresLocalidadInexistente) + ", cuota 1: ", 0), 0u) << s.Errores;
    ArchivosSegunResumen(carpeta, 4798, filas);
    // Each plan file's copies are on record, once.
    std::map<std::string, int> anotadas;
    for (const auto& f : filas)
        if (!f.Archivo.empty()) anotadas[f.Archivo] = 2 * std::stoi(f.Cuotas);
    EXPECT_EQ(AnotadasDelLote(base, carpeta), anotadas);

    std::map<std::string, Huella> huellas;
    for (const auto& n : Archivos(carpeta)) huellas[n] = HuellaDe(carpeta / n);
    const std::string perdido = "4798-" + std::to_string(PresNombreEnie) + ".pdf";
    fs::remove(carpeta / perdido);
    const Salida otra = Tpx(orden);
    EXPECT_EQ(otra.Codigo, 2) << otra.Errores;
    for (const auto& [n, h] : huellas)
        if (n != perdido && n.size() > 4 && n.substr(n.size() - 4) == ".pdf") {
            EXPECT_EQ(HuellaDe(carpeta / n), h) << n << " se rehízo";
        }
    EXPECT_NE(otra.Estandar.find(std::to_string(planes.size() - 2) +
                                 " archivos conservados de corridas anteriores (mismo pedido, mismos datos, archivo "
                                 "intacto); 1 rehecho porque su archivo falta o no es el que se escribió\n"),
              std::string::npos)
        << otra.Estandar;
    const auto segunda = LeoResumen(carpeta / "resumen.csv");
    ASSERT_EQ(segunda.size(), filas.size());
    for (std::size_t i = 0; i < filas.size(); ++i) {
        SCOPED_TRACE(filas[i].Presentacion);
        EXPECT_EQ(segunda[i].Presentacion, filas[i].Presentacion);
        EXPECT_EQ(segunda[i].Archivo, filas[i].Archivo);
        EXPECT_EQ(segunda[i].Cuotas, filas[i].Cuotas);
        EXPECT_EQ(segunda[i].Total, filas[i].Total);
        EXPECT_EQ(segunda[i].Observacion, filas[i].Observacion);
    }
    ArchivosSegunResumen(carpeta, 4798, segunda);
    // Only the plan built again is on record again.
    anotadas[(carpeta / perdido).string()] += 2 * tpx::CuotasDe(PresNombreEnie);
    EXPECT_EQ(AnotadasDelLote(base, carpeta), anotadas);
    EXPECT_EQ(FueraDelHistorial(base), antes) << "el lote escribió en la base local algo más que el historial";
}

// A batch of more coupons than one drawing takes (each worker draws its plans a few hundred
// copies at a time into one document, then splits it into the plans' files): every file holds
// its own plan's coupons and no other's, both copies of each installment, whole and clean.
TEST_F(Talonario, CadaArchivoDeUnLoteLargoLlevaSoloSuPlan) {
    const auto carpeta = tmp_.Ruta() / "lote";
    const Salida s = Tpx({"lote", "--ley", "4798", "--vencen-desde", "2020-01-01", "--vencen-hasta", "2035-12-31",
                          "--salida", carpeta.string()});
    ASSERT_LE(s.Codigo, 2) << s.Errores;
    const auto filas = LeoResumen(carpeta / "resumen.csv");
    std::set<std::string> esperados{"resumen.csv", "manifiesto.txt", ".manifiesto.cerrojo"};
    int copias = 0;
    const std::regex plan(R"(\b1001\d\d\b)");
    // Two programs a file (the other batch tests render theirs too): this batch has many files.
    for (const auto& f : filas) {
        if (f.Archivo.empty()) continue;
        SCOPED_TRACE(f.Archivo);
        esperados.insert(fs::path(f.Archivo).filename().string());
        const Salida chequeo = prueba::EjecutoPrograma({"qpdf", "--check", f.Archivo});
        EXPECT_EQ(chequeo.Codigo, 0) << chequeo.Estandar << chequeo.Errores;
        const std::string texto = Ejecuto({"pdftotext", f.Archivo, "-"});
        std::set<std::string> planes;
        for (std::sregex_iterator it(texto.begin(), texto.end(), plan), fin; it != fin; ++it) planes.insert(it->str());
        EXPECT_EQ(planes, std::set<std::string>{f.Presentacion});
        const int cuotas = std::stoi(f.Cuotas);
        EXPECT_EQ(Apariciones(texto, "P/T.P.X."), cuotas);
        EXPECT_EQ(Apariciones(texto, "P/Contribuyente"), cuotas);
        EXPECT_EQ(Apariciones(texto, "\f"), 2 * cuotas) << "una página por copia";
        copias += 2 * cuotas;
    }
    EXPECT_EQ(Archivos(carpeta), esperados);
    // Enough for several drawings per worker, and files from all of them.
    EXPECT_GT(copias, 1200);
    EXPECT_GT(esperados.size(), 20u);
}

// Ctrl+C in the middle of a long batch: exit 130, only whole PDFs, the summary of those done,
// the local database untouched.
TEST_F(Talonario, CtrlCDejaSoloPdfsCompletosYSuResumen) {
    const auto base = Demo() / "Marbeq.db";
    const std::string antes = FueraDelHistorial(base);
    const auto carpeta = tmp_.Ruta() / "lote";
    const auto out = tmp_.Ruta() / "out", err = tmp_.Ruta() / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fo, 1);
        dup2(fe, 2);
        std::vector<std::string> args{prueba::BinarioTpx().string(), "lote", "--carpeta", Demo().string(), "--ley", "4884",
                                      "--vencen-desde", "2020-01-01", "--vencen-hasta", "2035-12-31", "--salida",
                                      carpeta.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Waits for the first PDF (or the end of the run, which the test then reports).
    int estado = 0;
    bool termino = false;
    auto hayPdf = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(carpeta, ec))
            if (e.path().extension() == ".pdf") return true;
        return false;
    };
    while (!hayPdf()) {
        if (waitpid(pid, &estado, WNOHANG) == pid) {
            termino = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!termino) {
        kill(pid, SIGINT);
        waitpid(pid, &estado, 0);
    }
    ASSERT_FALSE(termino) << "el lote terminó antes de la interrupción";
    ASSERT_TRUE(WIFEXITED(estado)) << "el lote murió por la señal";
    EXPECT_EQ(WEXITSTATUS(estado), 130) << prueba::LeoArchivo(err);
    EXPECT_EQ(prueba::LeoArchivo(out).rfind("Interrumpido: ", 0), 0u) << prueba::LeoArchivo(out);
    const auto filas = LeoResumen(carpeta / "resumen.csv");
    EXPECT_FALSE(filas.empty());
    ArchivosSegunResumen(carpeta, 4884, filas);
    // The copies of the whole files only are on record.
    std::map<std::string, int> anotadas;
    for (const auto& f : filas)
        if (!f.Archivo.empty()) anotadas[f.Archivo] = 2 * std::stoi(f.Cuotas);
    EXPECT_EQ(AnotadasDelLote(base, carpeta), anotadas);
    EXPECT_EQ(FueraDelHistorial(base), antes) << "el lote escribió en la base local algo más que el historial";
}

}  // namespace
