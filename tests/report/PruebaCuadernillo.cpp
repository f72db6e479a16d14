// Booklets: many coupons in one PDF, three to an A4 sheet with the compact template, written
// as they are drawn; each sheet rasterised and every coupon's two codes read back in its third.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTimer>
#include <cups/cups.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "codes/CodigoBarras128.h"
#include "common/Error.h"
#include "corrida/PlantillaVerificada.h"
#include "report/DibujoCupon.h"
#include "report/EscritorPdfCupones.h"
#include "report/EstructuraPdf.h"
#include "report/ImpresionCupon.h"
#include "report/MuestrasCupon.h"
#include "soporte/CupsPrivado.h"
#include "soporte/Soporte.h"

namespace {

using namespace prueba;
namespace fs = std::filesystem;

tpx::PlantillaInforme PlantillaTalon() {
    return tpx::PlantillaInforme(Fuentes() / "plantillas" / "SI404Tpx-talon.json");
}

// A coupon of its own: name, total, payment line and data block differ from the others'.
struct CuponTalon {
    std::string Nombre;    // UTF-8
    std::string Total;     // as printed, "$ 1234.56"
    std::string Digitos;   // what the Code 128 reads (the line and its appended "0")
    std::string Bloque;    // the PDF417 block (Windows-1252)
    tpx::DatosInforme Datos;
};

CuponTalon ArmoCupon(int n, const fs::path& carpeta) {
    static const char* const nombres[] = {"PÉREZ, JUAN", "O'BRIEN GÓMEZ, MARÍA", "ÑANDÚ S.A.", "LÓPEZ, ANA",
                                          "DÍAZ HNOS.", "GARCÍA, LUIS", "MUÑOZ, SOFÍA"};
    CuponTalon c;
    c.Nombre = nombres[n % 7];
    const std::int64_t centavos = 10000 + 1111 * n;
    char total[32];
    std::snprintf(total, sizeof total, "%lld.%02lld", static_cast<long long>(centavos / 100),
                  static_cast<long long>(centavos % 100));
    c.Total = total;
    char importe[16];
    std::snprintf(importe, sizeof importe, "%011lld", static_cast<long long>(centavos));
    char cuota[8];
    std::snprintf(cuota, sizeof cuota, "%02d", n % 90 + 1);
    const std::string linea = std::string("404") + "20123456789" + "2001" + cuota + importe + "20010315" + "000123";
    c.Digitos = linea + "0";
    const std::string cp1252 = QString::fromStdString(c.Nombre).toLatin1().toStdString();
    c.Bloque = BloqueDatos(cp1252, centavos);

    CasoCupon caso{"talon", c.Nombre, c.Total, "pesos con centavos.", n % 2 ? "P/Contribuyente" : "P/T.P.X.", {}, "", ""};
    c.Datos = ArmoDatos(caso, carpeta);
    for (auto& [campo, valor] : c.Datos.Fila) {
        if (tpx::MismoNombre(campo, "c1")) valor = tpx::CodigoBarras128(linea);
        if (tpx::MismoNombre(campo, "mancha")) valor = ManchaPdf417(c.Bloque, carpeta);
    }
    c.Datos.Ranuras[24] = "fCuota='" + std::to_string(n % 90 + 1) + "'";
    return c;
}

// The number of pages and the first page's size, as pdfinfo tells them.
int Paginas(const fs::path& pdf, std::string* tamanio = nullptr) {
    const QString info = QString::fromStdString(Ejecuto("pdfinfo", {Q(pdf)}));
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    if (tamanio) *tamanio = QRegularExpression("Page size:\\s+([^\\n]*)").match(info).captured(1).toStdString();
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Reads sheet `pagina` (from 1) at 300 dpi and checks, third by third, that coupon k's band shows
// exactly its own payment line and data block and its own name and total. Returns the faults.
std::vector<std::string> RevisoHoja(const fs::path& pdf, int pagina, const std::vector<const CuponTalon*>& cupones,
                                    const fs::path& carpeta) {
    std::vector<std::string> fallas;
    const QString p = QString::number(pagina);
    const auto prefijo = carpeta / ("hoja" + p.toStdString());
    Ejecuto("pdftoppm", {"-r", "300", "-gray", "-png", "-f", p, "-l", p, "-singlefile", Q(pdf), Q(prefijo)});
    QImage hoja(Q(prefijo) + ".png");
    if (hoja.isNull()) return {"no se pudo rasterizar la hoja " + p.toStdString()};
    hoja = hoja.convertToFormat(QImage::Format_Grayscale8);
    constexpr double PuntosPorMm = 300 / 25.4;
    for (std::size_t k = 0; k < cupones.size(); ++k) {
        const std::string donde = "hoja " + p.toStdString() + ", cupón " + std::to_string(k + 1) + ": ";
        const int y0 = static_cast<int>(std::lround(k * 99 * PuntosPorMm));
        const int y1 = static_cast<int>(std::lround((k + 1) * 99 * PuntosPorMm));
        const QImage banda = hoja.copy(0, y0, hoja.width(), std::min(y1, hoja.height()) - y0);
        const ZXing::ImageView vista(banda.constBits(), banda.width(), banda.height(), ZXing::ImageFormat::Lum,
                                     static_cast<int>(banda.bytesPerLine()));
        std::vector<std::string> barras, simbolos;
        for (const auto& r : ZXing::ReadBarcodes(vista, ZXing::DecodeHints()
                                                            .setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::PDF417)
                                                            .setTryHarder(true)))
            (r.format() == ZXing::BarcodeFormat::Code128 ? barras : simbolos).emplace_back(r.bytes().begin(), r.bytes().end());
        if (barras != std::vector<std::string>{cupones[k]->Digitos})
            fallas.push_back(donde + "el código de pago leído no es " + cupones[k]->Digitos + " (" +
                             std::to_string(barras.size()) + " leídos" + (barras.empty() ? "" : ": " + barras[0]) + ")");
        if (simbolos != std::vector<std::string>{cupones[k]->Bloque})
            fallas.push_back(donde + "el PDF417 leído no es el bloque del cupón (" + std::to_string(simbolos.size()) + " leídos)");

        // The words of the band (pdftotext measures in points from the sheet's top).
        const double pt = 72 / 25.4;
        const QString texto =
            QString::fromStdString(Ejecuto("pdftotext", {"-f", p, "-l", p, "-x", "0", "-y", QString::number(std::lround(k * 99 * pt)),
                                                         "-W", "596", "-H", QString::number(std::lround(99 * pt) - 1), Q(pdf), "-"}))
                .simplified();
        for (const std::string& buscado : {cupones[k]->Nombre, "$ " + cupones[k]->Total})
            if (!texto.contains(QString::fromStdString(buscado)))
                fallas.push_back(donde + "falta \"" + buscado + "\" en: " + texto.toStdString());
        for (std::size_t otro = 0; otro < cupones.size(); ++otro)
            if (otro != k && cupones[otro]->Nombre != cupones[k]->Nombre &&
                texto.contains(QString::fromStdString(cupones[otro]->Nombre)))
                fallas.push_back(donde + "muestra el nombre del cupón " + std::to_string(otro + 1));
    }
    return fallas;
}

std::string Junto(const std::vector<std::string>& lineas) {
    std::string s;
    for (const auto& l : lineas) s += l + "\n";
    return s;
}

std::vector<std::string> Archivos(const fs::path& carpeta) {
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

// Coupons made once for the file (each with its own zint symbol).
class Cuadernillo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        manchas_ = new CarpetaTemporal;
        cupones_ = new std::vector<CuponTalon>;
        for (int n = 0; n < 7; ++n) cupones_->push_back(ArmoCupon(n, manchas_->Ruta()));
    }
    static void TearDownTestSuite() {
        delete cupones_;
        delete manchas_;
    }
    static const CuponTalon& Cupon(int n) { return (*cupones_)[n]; }
    CarpetaTemporal tmp_;  // the test's outputs only

private:
    static CarpetaTemporal* manchas_;
    static std::vector<CuponTalon>* cupones_;
};
CarpetaTemporal* Cuadernillo::manchas_ = nullptr;
std::vector<CuponTalon>* Cuadernillo::cupones_ = nullptr;

TEST_F(Cuadernillo, TresCuponesDistintosEnUnaHojaA4SeLeenCadaUnoEnSuTercio) {
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "hoja.pdf";
    tpx::EscritorPdfCupones escritor(pdf, plantilla);
    for (int n = 0; n < 3; ++n) escritor.Agrego(Cupon(n).Datos);
    escritor.Termino();
    EXPECT_EQ(escritor.Hojas(), 1);
    std::string tamanio;
    EXPECT_EQ(Paginas(pdf, &tamanio), 1);
    EXPECT_NE(tamanio.find("(A4)"), std::string::npos) << tamanio;
    EXPECT_EQ(FallasPdf(pdf), "");
    const auto fallas = RevisoHoja(pdf, 1, {&Cupon(0), &Cupon(1), &Cupon(2)}, tmp_.Ruta());
    EXPECT_TRUE(fallas.empty()) << Junto(fallas);
    if (const char* copia = std::getenv("TPX_PDF_CUPONES"))
        fs::copy_file(pdf, fs::path(copia).replace_extension(".talon.pdf"), fs::copy_options::overwrite_existing);
}

// Seven coupons at three a sheet: three sheets, the last with one coupon at its top; each
// coupon where its turn puts it.
TEST_F(Cuadernillo, SieteCuponesSonTresHojasEnOrden) {
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "siete.pdf";
    tpx::EscritorPdfCupones escritor(pdf, plantilla);
    for (int n = 0; n < 7; ++n) escritor.Agrego(Cupon(n).Datos);
    EXPECT_EQ(escritor.Cupones(), 7);
    EXPECT_EQ(escritor.Hojas(), 3);
    EXPECT_FALSE(fs::exists(pdf)) << "el archivo tomó su nombre antes de terminar";
    escritor.Termino();
    EXPECT_EQ(Paginas(pdf), 3);
    EXPECT_EQ(FallasPdf(pdf), "");
    auto fallas = RevisoHoja(pdf, 3, {&Cupon(6)}, tmp_.Ruta());
    const auto segunda = RevisoHoja(pdf, 2, {&Cupon(3), &Cupon(4), &Cupon(5)}, tmp_.Ruta());
    fallas.insert(fallas.end(), segunda.begin(), segunda.end());
    EXPECT_TRUE(fallas.empty()) << Junto(fallas);
    // The last sheet's lower two thirds are blank paper.
    const QString resto = QString::fromStdString(
        Ejecuto("pdftotext", {"-f", "3", "-l", "3", "-x", "0", "-y", "282", "-W", "596", "-H", "560", Q(pdf), "-"}));
    EXPECT_TRUE(resto.trimmed().isEmpty()) << resto.toStdString();
}

// The single coupon's template keeps one coupon to a page through the writer.
TEST_F(Cuadernillo, ConLaPlantillaDeUnCuponCadaCuponEsUnaPagina) {
    const tpx::PlantillaInforme plantilla(Fuentes() / "plantillas" / "SI404Tpx.json");
    EXPECT_EQ(plantilla.PorHoja(), 1);
    const auto pdf = tmp_.Ruta() / "uno.pdf";
    tpx::EscritorPdfCupones escritor(pdf, plantilla);
    for (int n = 0; n < 3; ++n) escritor.Agrego(Cupon(n).Datos);
    escritor.Termino();
    EXPECT_EQ(escritor.Hojas(), 3);
    EXPECT_EQ(Paginas(pdf), 3);
    EXPECT_EQ(FallasPdf(pdf), "");
}

// The two copies of a coupon: the agency's and the taxpayer's, the same installment.
std::pair<tpx::DatosInforme, tpx::DatosInforme> Ejemplares(const CuponTalon& c) {
    const int copia = tpx::NumeroRanura("fCopia");
    std::pair<tpx::DatosInforme, tpx::DatosInforme> par{c.Datos, c.Datos};
    par.first.Ranuras[copia] = "fCopia='P/T.P.X.'";
    par.second.Ranuras[copia] = "fCopia='P/Contribuyente'";
    return par;
}

// Each page of a PDF at 300 dpi in grey (pdftoppm's bytes) and its text, in page order.
std::vector<std::string> Paginas300(const fs::path& pdf, const fs::path& carpeta) {
    fs::create_directories(carpeta);
    Ejecuto("pdftoppm", {"-r", "300", "-gray", Q(pdf), Q(carpeta / "p")});
    std::vector<fs::path> archivos;
    for (const auto& e : fs::directory_iterator(carpeta)) archivos.push_back(e.path());
    std::sort(archivos.begin(), archivos.end());
    std::vector<std::string> paginas;
    for (const auto& a : archivos) paginas.push_back(LeoArchivo(a));
    paginas.push_back(Ejecuto("pdftotext", {"-layout", Q(pdf), "-"}));
    return paginas;
}

// The fixed part of the sheet (labels, boxes, lines) is written once per file as one form per
// sheet place that every sheet draws, and the sheets look dot for dot as when each one carried
// all its marks: the same coupons drawn by the whole-document writer, which draws every mark of
// every coupon, give the same rasters and text.
TEST_F(Cuadernillo, LaParteFijaVaUnaVezPorArchivoYLasHojasSeVenIgual) {
    const auto [agencia, contribuyente] = Ejemplares(Cupon(3));
    const std::vector<tpx::DatosInforme> talon{Cupon(0).Datos, Cupon(1).Datos, Cupon(2).Datos, agencia,
                                               contribuyente, Cupon(4).Datos, Cupon(5).Datos};
    const struct {
        const char* Plantilla;
        std::vector<tpx::DatosInforme> Cupones;
        int Hojas;
    } casos[] = {{"SI404Tpx-talon.json", talon, 3}, {"SI404Tpx.json", {Cupon(0).Datos, Cupon(6).Datos}, 2}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Plantilla);
        const tpx::PlantillaInforme plantilla(Fuentes() / "plantillas" / caso.Plantilla);
        const auto carpeta = tmp_.Ruta() / caso.Plantilla;
        fs::create_directories(carpeta);
        const auto conFormas = carpeta / "formas.pdf";
        tpx::EscritorPdfCupones escritor(conFormas, plantilla);
        for (const auto& datos : caso.Cupones) escritor.Agrego(datos);
        escritor.Termino();
        ASSERT_EQ(escritor.Hojas(), caso.Hojas);
        ASSERT_EQ(Paginas(conFormas), caso.Hojas);

        const auto todas = carpeta / "todas.pdf";
        {
            QFile archivo(Q(todas));
            ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
            ASSERT_TRUE(tpx::EscriboPdf(archivo, plantilla, caso.Cupones, tpx::PuntosImpresion, todas.string()));
        }
        const auto nuevas = Paginas300(conFormas, carpeta / "r-formas");
        const auto viejas = Paginas300(todas, carpeta / "r-todas");
        ASSERT_EQ(nuevas.size(), viejas.size());
        for (std::size_t k = 0; k < nuevas.size(); ++k)
            EXPECT_TRUE(nuevas[k] == viejas[k]) << (k + 1 < nuevas.size() ? "la hoja " + std::to_string(k + 1) + " se ve distinta"
                                                                        : "otro texto: " + nuevas[k]);

        // One form per sheet place, each sheet drawing those of its used places under its own marks
        // (read through qpdf: the small objects sit in compressed object streams).
        QPDF leido;
        leido.processFile(conFormas.c_str());
        std::set<QPDFObjGen> formas;
        int hojas = 0;
        for (auto& pagina : QPDFPageDocumentHelper(leido).getAllPages()) {
            QPDFObjectHandle contenido = pagina.getObjectHandle().getKey("/Contents");
            ASSERT_TRUE(contenido.isArray() && contenido.getArrayNItems() == 2);
            const auto datos = contenido.getArrayItem(0).getStreamData(qpdf_dl_generalized);
            const std::string coloca(reinterpret_cast<const char*>(datos->getBuffer()), datos->getSize());
            EXPECT_EQ(coloca.substr(0, 10), "/TpxF0 Do\n");
            for (const auto& [nombre, forma] : pagina.getFormXObjects()) formas.insert(forma.getObjGen());
            ++hojas;
        }
        EXPECT_EQ(formas.size(), static_cast<std::size_t>(plantilla.PorHoja()));
        EXPECT_EQ(hojas, caso.Hojas);
        EXPECT_EQ(FallasPdf(conFormas), "");
        EXPECT_LT(fs::file_size(conFormas), fs::file_size(todas));
    }
}

// A label or box that today goes over a coupon's own text, or may share a dot with it, stays with
// the coupon: a grey box over the name (it would go under it as a form), a label whose line
// reaches into the name's and the box, and one clear of everything, which alone goes into the form.
TEST_F(Cuadernillo, UnaMarcaFijaSobreUnTextoDelCuponSigueEncima) {
    const auto json = tmp_.Ruta() / "encima.json";
    std::ofstream(json) << R"({"pagina": {"ancho": 210, "alto": 99, "porHoja": 3},
        "fuente": {"familia": "DejaVu Sans", "puntos": 9},
        "elementos": [
          {"tipo": "texto", "x": 10, "y": 10, "ancho": 120, "alto": 8, "texto": "{f:fNom}", "puntos": 14},
          {"tipo": "caja", "x": 10, "y": 11, "ancho": 80, "alto": 6, "gris": 0.6},
          {"tipo": "texto", "x": 10, "y": 16.5, "ancho": 60, "alto": 5, "texto": "Pegado al nombre", "vertical": "arriba"},
          {"tipo": "texto", "x": 10, "y": 60, "ancho": 60, "alto": 5, "texto": "Aparte"}]})";
    const tpx::PlantillaInforme plantilla(json);
    const std::vector<tpx::DatosInforme> cupones{Cupon(0).Datos, Cupon(1).Datos, Cupon(2).Datos, Cupon(3).Datos};
    const auto conFormas = tmp_.Ruta() / "formas.pdf", todas = tmp_.Ruta() / "todas.pdf";
    tpx::EscritorPdfCupones escritor(conFormas, plantilla);
    for (const auto& datos : cupones) escritor.Agrego(datos);
    escritor.Termino();
    {
        QFile archivo(Q(todas));
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
        ASSERT_TRUE(tpx::EscriboPdf(archivo, plantilla, cupones, tpx::PuntosImpresion, todas.string()));
    }
    EXPECT_TRUE(Paginas300(conFormas, tmp_.Ruta() / "r-formas") == Paginas300(todas, tmp_.Ruta() / "r-todas"));

    QPdfWriter pdf(Q(tmp_.Ruta() / "medida.pdf"));
    tpx::PreparoPdf(pdf, plantilla, tpx::PuntosImpresion);
    QPainter pintor(&pdf);
    EXPECT_EQ(tpx::ElementosFijos(pintor, plantilla), (std::vector<bool>{false, false, false, true}));
}

// qpdf reads Qt's file whole and clean or the file is given up: a file whose table does not match
// where its objects are, one cut short, or pages that are not the sheets drawn are refused,
// never repaired into something that may not be what was drawn.
TEST(EstructuraPdf, SoloPasaElArchivoQueSeLeeEntero) {
    const tpx::PlantillaInforme plantilla(Fuentes() / "plantillas" / "SI404Tpx.json");
    CarpetaTemporal manchas;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Page 1 stands for the fixed part, page 2 for a sheet.
    ASSERT_TRUE(tpx::EscriboPdf(buffer, plantilla, {ArmoCupon(0, manchas.Ruta()).Datos, ArmoCupon(1, manchas.Ruta()).Datos},
                                tpx::PuntosImpresion, "prueba"));
    const std::string entero = buffer.data().toStdString();
    std::string tablaCorrida = entero;
    // Object 1's offset, one byte off.
    const auto xref = tablaCorrida.rfind("xref\n0 ");
    ASSERT_NE(xref, std::string::npos);
    const auto uno = tablaCorrida.find('\n', xref + 5) + 1 + 20;
    tablaCorrida[uno + 9] = tablaCorrida[uno + 9] == '9' ? '8' : static_cast<char>(tablaCorrida[uno + 9] + 1);
    const struct {
        const char* Caso;
        std::string Entrada;
        std::vector<std::uint8_t> Lugares;
        bool Pasa;
    } casos[] = {{"el archivo entero", entero, {1}, true},
                 {"una tabla que no coincide", tablaCorrida, {1}, false},
                 {"cortado a la mitad", entero.substr(0, entero.size() / 2), {1}, false},
                 {"una hoja más que las páginas", entero, {1, 1}, false},
                 {"bytes ajenos", "no es un PDF\n", {1}, false}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Caso);
        const fs::path pdf = manchas.Ruta() / "formas.pdf";
        tpx::ArchivoNuevo salida(pdf);
        tpx::BorradorPdf borrador(pdf);
        borrador.Escribo(caso.Entrada.data(), caso.Entrada.size());
        std::string error;
        try {
            tpx::EscriboConFormas(borrador, 1, caso.Lugares, salida);
            salida.Confirmo();
        } catch (const tpx::ErrorTpx& e) {
            error = e.what();
        }
        EXPECT_EQ(error.empty(), caso.Pasa) << error;
        if (!caso.Pasa) continue;
        EXPECT_EQ(Paginas(pdf), 1);
        EXPECT_EQ(FallasPdf(pdf), "");
        // The sheet shows the first page's marks under its own.
        const std::string texto = Ejecuto("pdftotext", {Q(pdf), "-"});
        EXPECT_NE(texto.find("Contribuyente"), std::string::npos) << texto;
        EXPECT_NE(texto.find(ArmoCupon(1, manchas.Ruta()).Digitos), std::string::npos) << texto;
    }
}

// Sheet `pagina` (from 1) at 150 dpi in grey, or a null picture.
QImage Rasterizo(const fs::path& pdf, int pagina, const fs::path& carpeta) {
    const QString p = QString::number(pagina);
    const auto prefijo = carpeta / ("borde" + p.toStdString());
    Ejecuto("pdftoppm", {"-r", "150", "-gray", "-png", "-f", p, "-l", p, "-singlefile", Q(pdf), Q(prefijo)});
    const QImage hoja(Q(prefijo) + ".png");
    return hoja.isNull() ? hoja : hoja.convertToFormat(QImage::Format_Grayscale8);
}

// Where a sheet has ink (darker than the boxes' grey) closer than 5 mm to the paper's edge:
// printers leave that strip blank, and a cut line there is lost.
std::vector<std::string> TintaCercaDelBorde(const QImage& hoja, const std::string& donde) {
    constexpr double PuntosPorMm = 150 / 25.4;
    const int margen = static_cast<int>(std::floor(5 * PuntosPorMm));
    std::vector<std::string> fallas;
    for (int y = 0; y < hoja.height(); ++y) {
        const uchar* fila = hoja.constScanLine(y);
        const bool franja = y < margen || y >= hoja.height() - margen;
        for (int x = 0; x < hoja.width(); ++x) {
            if (!franja && x >= margen && x < hoja.width() - margen) continue;
            if (fila[x] >= 160) continue;
            fallas.push_back(donde + ": tinta a " + std::to_string(std::min({x, y, hoja.width() - 1 - x, hoja.height() - 1 - y}) / PuntosPorMm).substr(0, 4) +
                             " mm del borde (punto " + std::to_string(x) + ", " + std::to_string(y) + ")");
            return fallas;
        }
    }
    return fallas;
}

// Which coupons start each sheet, as the writer, the PDF and the preview place them: an
// installment's copies (a letter each, repeated per copy) never go over two sheets.
TEST(RepartoHojas, LasCopiasDeUnaCuotaNoSeParten) {
    struct Caso {
        const char* Cuotas;  // one letter per coupon, the same letter for the copies of an installment
        int PorHoja;
        std::vector<std::size_t> Inicios;
    };
    const std::vector<Caso> casos = {
        {"abcdefg", 3, {0, 3, 6}},        // one copy each: three to a sheet
        {"aabbcc", 3, {0, 2, 4}},         // two copies: one installment a sheet, its third place empty
        {"aabbc", 3, {0, 2, 4}},          // the last installment with one copy still starts its sheet
        {"aaabbb", 3, {0, 3}},            // three copies fill the sheet
        {"aaaab", 3, {0, 3, 4}},          // more copies than a sheet holds go on to the next
        {"aabb", 1, {0, 1, 2, 3}},        // the single coupon's template: a page each
        {"aabbccdd", 4, {0, 4}},          // two installments of two copies to a sheet of four
        {"a", 3, {0}},
        {"", 3, {}},
    };
    for (const auto& c : casos) {
        std::vector<tpx::DatosInforme> cupones;
        for (const char* l = c.Cuotas; *l; ++l) {
            tpx::DatosInforme d;
            d.Ranuras[tpx::NumeroRanura("Ley")] = "Ley='4798'";
            d.Ranuras[tpx::NumeroRanura("fPres")] = "fPres='100101'";
            d.Ranuras[tpx::NumeroRanura("fCuota")] = std::string("fCuota='") + *l + "'";
            cupones.push_back(d);
        }
        EXPECT_EQ(tpx::InicioHojas(cupones, c.PorHoja), c.Inicios) << c.Cuotas << ", " << c.PorHoja << " por hoja";
        tpx::RepartoHojas reparto(c.PorHoja);
        for (const auto& d : cupones) reparto.Siguiente(d);
        EXPECT_EQ(reparto.Hojas(), static_cast<int>(c.Inicios.size())) << c.Cuotas;
    }
    // Another plan's installment of the same number is another installment.
    tpx::DatosInforme a, b;
    a.Ranuras[tpx::NumeroRanura("fPres")] = "fPres='100101'";
    b.Ranuras[tpx::NumeroRanura("fPres")] = "fPres='100102'";
    EXPECT_EQ(tpx::InicioHojas(std::vector<tpx::DatosInforme>{a, a, b, b}, 3), (std::vector<std::size_t>{0, 2}));
}

// Three installments with both copies: a sheet each, agency's copy on top and taxpayer's below,
// the third place blank; each copy's codes read back from its own third of that sheet.
TEST_F(Cuadernillo, LosDosEjemplaresDeUnaCuotaVanEnLaMismaHoja) {
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "ejemplares.pdf";
    tpx::EscritorPdfCupones escritor(pdf, plantilla);
    for (int n = 0; n < 3; ++n) {
        const auto [agencia, contribuyente] = Ejemplares(Cupon(n));
        escritor.Agrego(agencia);
        escritor.Agrego(contribuyente);
    }
    EXPECT_EQ(escritor.Hojas(), 3);
    escritor.Termino();
    ASSERT_EQ(Paginas(pdf), 3);
    std::vector<std::string> fallas;
    const double pt = 72 / 25.4;
    for (int n = 0; n < 3; ++n) {
        const auto hoja = RevisoHoja(pdf, n + 1, {&Cupon(n), &Cupon(n)}, tmp_.Ruta());
        fallas.insert(fallas.end(), hoja.begin(), hoja.end());
        const QString p = QString::number(n + 1);
        auto tercio = [&](int k) {
            return QString::fromStdString(Ejecuto("pdftotext", {"-f", p, "-l", p, "-x", "0", "-y", QString::number(std::lround(k * 99 * pt)),
                                                                "-W", "596", "-H", QString::number(std::lround(99 * pt) - 1), Q(pdf), "-"}));
        };
        if (!tercio(0).contains("P/T.P.X.") || !tercio(1).contains("P/Contribuyente"))
            fallas.push_back("hoja " + p.toStdString() + ": no lleva arriba el ejemplar de la agencia y debajo el del contribuyente");
        if (!tercio(2).trimmed().isEmpty()) fallas.push_back("hoja " + p.toStdString() + ": el tercer lugar no quedó en blanco");
    }
    EXPECT_TRUE(fallas.empty()) << Junto(fallas);
}

// Every sheet keeps its ink 5 mm inside the paper's edge: a sheet of two copies, a full sheet
// and a last one of a single coupon; the cut lines lie between coupons, never on the edge.
TEST_F(Cuadernillo, NingunaMarcaAMenosDe5mmDelBorde) {
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "bordes.pdf";
    tpx::EscritorPdfCupones escritor(pdf, plantilla);
    const auto [agencia, contribuyente] = Ejemplares(Cupon(0));
    escritor.Agrego(agencia);
    escritor.Agrego(contribuyente);
    for (int n = 1; n < 5; ++n) escritor.Agrego(Cupon(n).Datos);
    escritor.Termino();
    ASSERT_EQ(Paginas(pdf), 3);
    std::vector<std::string> fallas;
    for (int pagina = 1; pagina <= 3; ++pagina) {
        const QImage hoja = Rasterizo(pdf, pagina, tmp_.Ruta());
        ASSERT_FALSE(hoja.isNull()) << "hoja " << pagina;
        const auto propias = TintaCercaDelBorde(hoja, "hoja " + std::to_string(pagina));
        fallas.insert(fallas.end(), propias.begin(), propias.end());
        // The cut lines between the coupons drawn are there: dark dashes across 99 mm and 198 mm.
        const int cupones = pagina == 1 ? 2 : pagina == 2 ? 3 : 1;
        for (int k = 1; k <= std::min(cupones, 2); ++k) {
            const int y = static_cast<int>(std::lround(k * 99 * 150 / 25.4));
            int tinta = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int x = 0; x < hoja.width(); ++x) tinta += hoja.constScanLine(y + dy)[x] < 160;
            if (tinta < hoja.width() / 4)
                fallas.push_back("hoja " + std::to_string(pagina) + ": falta la línea de corte a " + std::to_string(k * 99) + " mm");
        }
    }
    EXPECT_TRUE(fallas.empty()) << Junto(fallas);
}

TEST_F(Cuadernillo, SinTerminarNoQuedaNadaYElArchivoAnteriorSigue) {
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "cupones.pdf";
    std::ofstream(pdf) << "los cupones anteriores";
    {
        tpx::EscritorPdfCupones escritor(pdf, plantilla);
        for (int n = 0; n < 4; ++n) escritor.Agrego(Cupon(n).Datos);
    }
    EXPECT_EQ(LeoArchivo(pdf), "los cupones anteriores");
    EXPECT_EQ(Archivos(tmp_.Ruta()), std::vector<std::string>{"cupones.pdf"}) << "quedó un archivo temporal";

    // Finished without any coupon: refused, nothing named.
    const auto vacio = tmp_.Ruta() / "vacio.pdf";
    tpx::EscritorPdfCupones sinCupones(vacio, plantilla);
    try {
        sinCupones.Termino();
        FAIL() << "terminó un PDF sin cupones";
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find("No hay ningún cupón para el PDF " + vacio.string()), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(vacio));
}

// A coupon that cannot be drawn gives the whole file up: the run cannot go on with it and
// finish a booklet that lacks a coupon.
TEST_F(Cuadernillo, UnCuponQueFallaAbandonaElArchivoEntero) {
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "cupones.pdf";
    std::ofstream(pdf) << "los cupones anteriores";
    auto malo = Cupon(4).Datos;
    for (auto& [campo, valor] : malo.Fila)
        if (tpx::MismoNombre(campo, "mancha")) valor = tpx::Bytes{'P', 'K', 3, 4};
    {
        tpx::EscritorPdfCupones escritor(pdf, plantilla);
        for (int n = 0; n < 4; ++n) escritor.Agrego(Cupon(n).Datos);
        try {
            escritor.Agrego(malo);
            FAIL() << "dibujó un cupón con una mancha que no es BMP";
        } catch (const tpx::ErrorTpx& e) {
            EXPECT_NE(std::string(e.what()).find("imagen BMP"), std::string::npos) << e.what();
        }
        for (const auto& siguiente : {std::function<void()>([&] { escritor.Agrego(Cupon(5).Datos); }),
                                      std::function<void()>([&] { escritor.Termino(); })}) {
            try {
                siguiente();
                FAIL() << "siguió escribiendo un PDF abandonado";
            } catch (const tpx::ErrorTpx& e) {
                EXPECT_NE(std::string(e.what()).find("quedó sin terminar por una falla anterior"), std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find("imagen BMP"), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(LeoArchivo(pdf), "los cupones anteriores");
    EXPECT_EQ(Archivos(tmp_.Ruta()), std::vector<std::string>{"cupones.pdf"}) << "quedó un archivo temporal";
}

// A disk that fills up in the middle of a long booklet (the file size limit stands for it):
// the coupon being added says so, naming the file, and the earlier file stays whole.
TEST_F(Cuadernillo, DiscoQueSeLlenaAMitadLoDiceEnElCuponYNoDejaNada) {
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "cupones.pdf";
    std::ofstream(pdf) << "los cupones anteriores";
    std::string error;
    int agregados = 0;
    {
        rlimit antes{};
        ::getrlimit(RLIMIT_FSIZE, &antes);
        const auto senal = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        rlimit limite = antes;
        limite.rlim_cur = 96 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limite);
        try {
            tpx::EscritorPdfCupones escritor(pdf, plantilla);
            for (int n = 0; n < 200; ++n, ++agregados) escritor.Agrego(Cupon(n % 7).Datos);
            escritor.Termino();
        } catch (const tpx::ErrorTpx& e) {
            error = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &antes);
        ::signal(SIGXFSZ, senal);
    }
    EXPECT_LT(agregados, 200) << "la falla llegó recién al terminar";
    EXPECT_NE(error.find(pdf.string()), std::string::npos) << error;
    EXPECT_NE(error.find("supera el tamaño"), std::string::npos) << error;
    EXPECT_EQ(LeoArchivo(pdf), "los cupones anteriores");
    EXPECT_EQ(Archivos(tmp_.Ruta()), std::vector<std::string>{"cupones.pdf"}) << "quedó un archivo temporal";
}

// Drawn in worker threads, two booklets at once, while the application object lives in the
// main thread: fonts, the PDF writer and the symbol's picture work there, and each file holds
// exactly its own coupons.
TEST_F(Cuadernillo, DosHilosEscribenCadaUnoSuCuadernillo) {
    const auto plantilla = PlantillaTalon();
    const fs::path pdfs[2] = {tmp_.Ruta() / "hilo1.pdf", tmp_.Ruta() / "hilo2.pdf"};
    // Thread 1: coupons 0..5; thread 2: coupons 6, 5, 4, 3, 2, 1.
    const std::vector<int> orden[2] = {{0, 1, 2, 3, 4, 5}, {6, 5, 4, 3, 2, 1}};
    std::string fallas[2];
    std::thread::id hilos[2];
    {
        std::vector<std::thread> hilosCorriendo;
        for (int h = 0; h < 2; ++h)
            hilosCorriendo.emplace_back([&, h] {
                hilos[h] = std::this_thread::get_id();
                try {
                    // A draft given up unfinished first, so the two threads draw side by side longer.
                    {
                        tpx::EscritorPdfCupones borrador(pdfs[h].string() + ".borrador", plantilla);
                        for (int n : orden[h]) borrador.Agrego(Cupon(n).Datos);
                    }
                    tpx::EscritorPdfCupones escritor(pdfs[h], plantilla);
                    for (int n : orden[h]) escritor.Agrego(Cupon(n).Datos);
                    escritor.Termino();
                } catch (const std::exception& e) {
                    fallas[h] = e.what();
                }
            });
        for (auto& t : hilosCorriendo) t.join();
    }
    EXPECT_EQ(Archivos(tmp_.Ruta()), (std::vector<std::string>{"hilo1.pdf", "hilo2.pdf"})) << "quedó un borrador";
    for (int h = 0; h < 2; ++h) {
        EXPECT_NE(hilos[h], std::this_thread::get_id());
        ASSERT_EQ(fallas[h], "") << "hilo " << h + 1;
        ASSERT_EQ(Paginas(pdfs[h]), 2);
        std::vector<std::string> malas;
        for (int hoja = 0; hoja < 2; ++hoja) {
            std::vector<const CuponTalon*> esperados;
            for (int k = 0; k < 3; ++k) esperados.push_back(&Cupon(orden[h][hoja * 3 + k]));
            const auto f = RevisoHoja(pdfs[h], hoja + 1, esperados, tmp_.Ruta());
            malas.insert(malas.end(), f.begin(), f.end());
        }
        EXPECT_TRUE(malas.empty()) << "hilo " << h + 1 << ":\n" << Junto(malas);
    }
}

// The compact template passes the check the program makes before it prints with it.
TEST(PlantillaTalon, PasaLaVerificacionDeLosCodigos) {
    const auto v = tpx::VerificoArchivoPlantilla(Fuentes() / "plantillas" / "SI404Tpx-talon.json");
    EXPECT_TRUE(v.Aprobada()) << v.Informe();
}

// It carries what the single coupon shows, a third of an A4 sheet, with a cut line at its lower
// edge that stops with the boxes, 6 mm from the paper's sides.
TEST(PlantillaTalon, TercioDeA4ConLoMismoQueElCuponYLineaDeCorte) {
    const auto talon = PlantillaTalon();
    const tpx::PlantillaInforme cupon(Fuentes() / "plantillas" / "SI404Tpx.json");
    EXPECT_DOUBLE_EQ(talon.AnchoMm(), 210);
    EXPECT_DOUBLE_EQ(talon.AltoMm(), 99);
    EXPECT_EQ(talon.PorHoja(), 3);
    EXPECT_EQ(tpx::TamanioHoja(talon).id(), QPageSize::A4);
    auto lista = [](const tpx::PlantillaInforme& p) {
        std::set<std::string> valores;  // formulas, fields and the two codes
        for (const auto& e : p.Elementos()) {
            for (const auto& pieza : e.Piezas)
                if (pieza.Tipo != tpx::PiezaTexto::Clase::Literal) valores.insert(pieza.Texto);
            if (e.Tipo == tpx::ElementoInforme::Clase::Code128 || e.Tipo == tpx::ElementoInforme::Clase::Imagen)
                valores.insert(std::string(tpx::NombreClase(e.Tipo)) + ":" + e.Campo);
        }
        return valores;
    };
    EXPECT_EQ(lista(talon), lista(cupon));
    bool corte = false;
    for (const auto& e : talon.Elementos())
        corte |= e.Tipo == tpx::ElementoInforme::Clase::Linea && e.Cortada && e.Linea.y1() == 99 && e.Linea.y2() == 99 &&
                 e.Linea.x1() == 6 && e.Linea.x2() == 204;
    EXPECT_TRUE(corte) << "no hay línea de corte en el borde del cupón";
}

// A dashed line is dashes of 3 mm and gaps of 2 mm, whatever its width; a whole line has none.
TEST(LineaCortada, TrazosYHuecosEnMilimetros) {
    CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "lineas.json";
    std::ofstream(archivo) << R"({"pagina": {"ancho": 100, "alto": 60}, "elementos": [
        {"tipo": "linea", "x1": 0, "y1": 10, "x2": 100, "y2": 10, "grosor": 0.2, "trazo": "cortado"},
        {"tipo": "linea", "x1": 0, "y1": 30, "x2": 100, "y2": 30, "grosor": 1, "trazo": "cortado"},
        {"tipo": "linea", "x1": 0, "y1": 50, "x2": 100, "y2": 50, "grosor": 0.2}]})";
    const tpx::PlantillaInforme plantilla(archivo);
    constexpr double ppp = 300, porMm = ppp / 25.4;
    QImage hoja(qRound(100 * porMm), qRound(60 * porMm), QImage::Format_RGB32);
    hoja.setDotsPerMeterX(qRound(ppp / 0.0254));
    hoja.setDotsPerMeterY(qRound(ppp / 0.0254));
    hoja.fill(Qt::white);
    {
        QPainter pintor(&hoja);
        tpx::DibujoCupon(pintor, plantilla, tpx::DatosInforme{});
    }
    for (double yMm : {10.0, 30.0, 50.0}) {
        const int y = static_cast<int>(yMm * porMm);
        std::vector<int> tinta, blanco;
        bool actual = qGray(hoja.pixel(0, y)) < 128;
        int largo = 0;
        for (int x = 0; x < hoja.width(); ++x) {
            const bool negro = qGray(hoja.pixel(x, y)) < 128;
            if (negro != actual) {
                (actual ? tinta : blanco).push_back(largo);
                actual = negro, largo = 0;
            }
            ++largo;
        }
        if (yMm == 50) {
            EXPECT_TRUE(blanco.empty() && actual) << "la línea continua tiene cortes";
            continue;
        }
        ASSERT_GE(tinta.size(), 15u) << "a " << yMm << " mm";
        for (int t : tinta) EXPECT_NEAR(t / porMm, tpx::LimitesPlantilla::TrazoCortadoMm, 0.15) << "a " << yMm << " mm";
        for (int b : blanco) EXPECT_NEAR(b / porMm, tpx::LimitesPlantilla::HuecoCortadoMm, 0.15) << "a " << yMm << " mm";
    }
}

// A booklet prints as one job from its file: the print system gets the file as written.
TEST_F(Cuadernillo, SeImprimeComoUnTrabajoDesdeSuArchivo) {
    CupsPrivado cups;
    if (!cups.Listo()) GTEST_SKIP() << "no se pudo iniciar un servidor CUPS propio: " << cups.Motivo();
    ASSERT_TRUE(cups.AgregoCola("Caja_1", true));
    const auto plantilla = PlantillaTalon();
    const auto pdf = tmp_.Ruta() / "cuadernillo.pdf";
    tpx::EscritorPdfCupones escritor(pdf, plantilla);
    for (int n = 0; n < 5; ++n) escritor.Agrego(Cupon(n).Datos);
    escritor.Termino();
    const int trabajo = tpx::ImprimoCuadernillo(pdf, plantilla);
    const auto trabajos = cups.Trabajos();
    ASSERT_EQ(trabajos.size(), 1u);
    EXPECT_EQ(trabajos[0].Numero, trabajo);
    EXPECT_EQ(trabajos[0].Cola, "Caja_1");
    EXPECT_EQ(trabajos[0].Titulo, "Cupones T.P.X.");
    EXPECT_NE(trabajos[0].Estado, IPP_JSTATE_ABORTED);
    EXPECT_NE(trabajos[0].Estado, IPP_JSTATE_CANCELED);
    EXPECT_TRUE(cups.Documento(trabajo) == LeoArchivo(pdf)) << "el documento impreso no es el archivo";
    EXPECT_EQ(tpx::OpcionesImpresion(plantilla),
              (std::vector<std::pair<std::string, std::string>>{{"media", "A4"}, {"sides", "one-sided"}}));
}

}  // namespace
