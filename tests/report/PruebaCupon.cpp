// The coupon drawn to PDF, rasterised and read back as a bank's scanner and a reader would.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <zint.h>

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "common/Error.h"
#include "report/Code128.h"
#include "report/DibujoCupon.h"
#include "report/EscritorPdfCupones.h"
#include "report/ImpresionCupon.h"
#include "report/MuestrasCupon.h"
#include "soporte/CupsPrivado.h"
#include "soporte/Soporte.h"

namespace {

using namespace prueba;

// Each call builds a separate template object from the JSON file, so a test can set a template
// that has already drawn beside one that has drawn nothing.
tpx::PlantillaInforme PlantillaCupon() { return tpx::PlantillaInforme(prueba::Fuentes() / "plantillas" / "SI404Tpx.json"); }

// One PDF with a page per coupon, made once for the whole table.
class CuponEnPdf : public ::testing::TestWithParam<int> {
public:
    // Pages are added in the order of Casos(), so case i lands on page i + 1; the table test
    // counts on that to find its page.
    static void SetUpTestSuite() {
        // The folder must exist before ArmoDatos and Pdf() run, since both take its path.
        carpeta_ = new prueba::CarpetaTemporal;
        // A failed set-up must fail every test: gtest would only mark them skipped.
        try {
            std::vector<tpx::DatosInforme> paginas;
            for (const auto& c : Casos()) paginas.push_back(ArmoDatos(c, carpeta_->Ruta()));
            tpx::GeneroPdf(Pdf(), PlantillaCupon(), paginas);
        } catch (const std::exception& e) {
            // The message is kept here because SetUp() reports it once for each test; an empty
            // string means the PDF was made.
            falla_ = e.what();
            return;
        }
        // TPX_PDF_CUPONES=/some/file.pdf keeps the coupons for a look at the layout.
        if (const char* copia = std::getenv("TPX_PDF_CUPONES"))
            std::filesystem::copy_file(Pdf(), copia, std::filesystem::copy_options::overwrite_existing);
    }
    static void TearDownTestSuite() {
        delete carpeta_;
        carpeta_ = nullptr;
    }
    // Dereferences carpeta_, so it is valid only between SetUpTestSuite and TearDownTestSuite.
    static std::filesystem::path Pdf() { return carpeta_->Ruta() / "cupones.pdf"; }
    // A fatal failure in SetUp() keeps gtest from running the test body, so no test goes on to
    // read a PDF that was not written.
    void SetUp() override { ASSERT_TRUE(falla_.empty()) << falla_; }

protected:
    // Static because gtest builds a new fixture object for every test, while the folder and the
    // failure text must last for the whole suite.
    static prueba::CarpetaTemporal* carpeta_;
    static std::string falla_;
};
prueba::CarpetaTemporal* CuponEnPdf::carpeta_ = nullptr;
std::string CuponEnPdf::falla_;

// A TEST_F on a parameterised fixture has no parameter, so GetParam() must not be called here.
// gtest also counts it as a suite apart from Cupones/CuponEnPdf, so the set-up and tear-down run
// once for each of the two.
TEST_F(CuponEnPdf, UnaPaginaA4PorCuponConFuentesIncluidasEImagenesSinPerdida) {
    const QString info = QString::fromStdString(Ejecuto("pdfinfo", {Q(Pdf())}));
    // The closing line end pins the whole number: with 3 cases, "Pages: 30" does not match.
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+" + QString::number(Casos().size()) + "\n")))
        << info.toStdString();
    EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
    const QString fuentes = QString::fromStdString(Ejecuto("pdffonts", {Q(Pdf())}));
    const auto lineas = fuentes.split('\n', Qt::SkipEmptyParts);
    // pdffonts prints two heading lines first, so at least one font means more than two lines.
    ASSERT_GT(lineas.size(), 2) << "el PDF no tiene fuentes: el texto no quedó como texto";
    // The pattern is anchored at the line's end because font names and types vary in width. Read
    // from there backwards: object number and generation, then the uni, sub and emb columns. Only
    // emb, the leftmost of the three, has to be "yes".
    for (qsizetype i = 2; i < lineas.size(); ++i)
        EXPECT_TRUE(lineas[i].contains(QRegularExpression(R"(\byes\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)")))
            << "fuente no incluida: " << lineas[i].toStdString();
    // The symbol's pictures: stored losslessly and not smoothed by the viewer.
    const auto imagenes = QString::fromStdString(Ejecuto("pdfimages", {"-list", Q(Pdf())})).split('\n', Qt::SkipEmptyParts);
    // Two heading lines plus two pictures. The second 2 is fixed, so adding or removing a case
    // that has a picture means changing it.
    EXPECT_EQ(imagenes.size(), 2 + 2) << "una imagen por cupón con mancha";
    for (qsizetype i = 2; i < imagenes.size(); ++i) {
        // Counting from 0, column 8 is the encoding, where "image" means a plain raster and not
        // JPEG or another special coding, and column 9 is the interpolation flag.
        const auto columnas = imagenes[i].split(' ', Qt::SkipEmptyParts);
        ASSERT_GT(columnas.size(), 9);
        EXPECT_EQ(columnas[8], "image") << imagenes[i].toStdString();
        EXPECT_EQ(columnas[9], "no") << imagenes[i].toStdString();
    }
}

TEST_P(CuponEnPdf, SeLeenLosCodigosYElTexto) {
    const CasoCupon& caso = Casos()[GetParam()];
    const QString pagina = QString::number(GetParam() + 1);
    const auto prefijo = carpeta_->Ruta() / ("pagina" + pagina.toStdString());
    // With -singlefile the output is exactly the prefix plus ".png"; without it pdftoppm would add
    // a page number to the name and the load below would miss the file.
    Ejecuto("pdftoppm", {"-r", "200", "-png", "-f", pagina, "-l", pagina, "-singlefile", Q(Pdf()), Q(prefijo)});
    QImage imagen(Q(prefijo) + ".png");
    ASSERT_FALSE(imagen.isNull());
    // The Lum format given to ZXing means one byte of brightness per pixel, so the conversion must
    // come before the view is made.
    imagen = imagen.convertToFormat(QImage::Format_Grayscale8);
    // The view only points at the pixels of imagen, which must stay alive and unchanged until the
    // read is done. The row stride is passed because QImage pads rows to 4 bytes: a row of 1654
    // pixels takes 1656 bytes.
    const ZXing::ImageView vista(imagen.constBits(), imagen.width(), imagen.height(), ZXing::ImageFormat::Lum,
                                 static_cast<int>(imagen.bytesPerLine()));
    const auto leidos = ZXing::ReadBarcodes(
        vista, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::PDF417)
                   .setTryHarder(true));
    // An empty optional means no symbol of that kind was found, which differs from one read with
    // no content.
    std::optional<std::string> barra, mancha;
    for (const auto& r : leidos) {
        // The raw bytes are compared rather than the decoded text, so no character set conversion
        // can alter the block. Only two formats were asked for, so whatever is not Code 128 is the
        // PDF417.
        const std::string bytes(r.bytes().begin(), r.bytes().end());
        (r.format() == ZXing::BarcodeFormat::Code128 ? barra : mancha) = bytes;
    }
    if (caso.Digitos.empty()) {
        EXPECT_FALSE(barra) << "un cupón sin código de pago mostró barras: " << *barra;
    } else {
        ASSERT_TRUE(barra) << "no se leyó el código de pago";
        EXPECT_EQ(*barra, caso.Digitos);
    }
    if (caso.Bloque.empty()) {
        EXPECT_FALSE(mancha);
    } else {
        ASSERT_TRUE(mancha) << "no se leyó el PDF417";
        EXPECT_EQ(*mancha, caso.Bloque);
    }

    // The words as a reader copies them from the PDF, blanks and line ends folded.
    QString texto = QString::fromStdString(Ejecuto("pdftotext", {"-f", pagina, "-l", pagina, Q(Pdf()), "-"}));
    // Folding lets a phrase match even where the layout broke it: "Ley", a line end and "4798/00"
    // become "Ley 4798/00".
    texto = texto.simplified();
    // A case with empty Digitos passes that entry trivially, since every text contains the empty
    // string; the absence of bars was checked above.
    for (const std::string& buscado : {caso.ApyNom, "$ " + caso.Total, caso.Letras, caso.Digitos,
                                       std::string("T.P.X."), std::string("Ley 4798/00"),
                                       std::string("20-12345678-9"), std::string("15/03/2001")})
        EXPECT_TRUE(texto.contains(QString::fromStdString(buscado)))
            << "falta \"" << buscado << "\" en:\n" << texto.toStdString();
    // A single blank is skipped because it would be found between any two words and prove nothing.
    if (caso.Copia != " ") {
        EXPECT_TRUE(texto.contains(QString::fromStdString(caso.Copia)));
    }
}

// Range leaves out its end, so the parameters are exactly the valid indexes of Casos(). gtest
// needs each Nombre to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cupones, CuponEnPdf, ::testing::Range(0, static_cast<int>(Casos().size())),
                         [](const auto& info) { return std::string(Casos()[info.param].Nombre); });

// On a 300 dpi device: the picture lands pixel for pixel at a whole scale, centred in its box,
// and every bar is a whole number of dots per module, as the standard pattern gives it.
TEST(CuponEnImpresora, ImagenAEscalaEnteraYBarrasAModuloEntero) {
    prueba::CarpetaTemporal tmp;
    const auto plantilla = PlantillaCupon();
    const auto datos = ArmoDatos(Casos()[0], tmp.Ruta());
    // 300 / 25.4 gives about 11.81 dots per millimetre, so the A4 sheet below measures 2480 by
    // 3508 dots.
    constexpr double ppp = 300, porMm = ppp / 25.4;
    QImage hoja(qRound(210 * porMm), qRound(297 * porMm), QImage::Format_RGB32);
    // QImage starts with a default resolution of its own; 300 / 0.0254, rounded to 11811 dots per
    // metre, makes the painter's device report 300 dpi.
    hoja.setDotsPerMeterX(qRound(ppp / 0.0254));
    hoja.setDotsPerMeterY(qRound(ppp / 0.0254));
    hoja.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the sheet before the
        // pixels are read.
        QPainter pintor(&hoja);
        tpx::DibujoCupon(pintor, plantilla, datos);
    }
    auto negro = [&](int x, int y) { return qGray(hoja.pixel(x, y)) < 128; };
    for (const auto& e : plantilla.Elementos()) {
        const QRectF caja(e.Caja.x() * porMm, e.Caja.y() * porMm, e.Caja.width() * porMm, e.Caja.height() * porMm);
        if (e.Tipo == tpx::ElementoInforme::Clase::Imagen) {
            const tpx::Valor* v = tpx::BuscoCampo(datos, "mancha");
            QImage fuente;
            ASSERT_TRUE(fuente.loadFromData(v->ABytes().data(), static_cast<int>(v->ABytes().size()), "BMP"));
            // The cast rounds down to the largest whole scale that fits both ways: ratios of 5.7
            // and 6.2 give 5.
            const int k = static_cast<int>(std::min(caja.width() / fuente.width(), caja.height() / fuente.height()));
            ASSERT_GE(k, 2);
            // Half the spare room goes on each side: a 30 pixel picture at scale 3 in a box 100
            // dots wide starts 5 dots in. The rounding has to agree with the drawing code, as one
            // dot of shift would show up as differing pixels.
            const int x0 = qRound(caja.x() + (caja.width() - fuente.width() * k) / 2);
            const int y0 = qRound(caja.y() + (caja.height() - fuente.height() * k) / 2);
            int distintos = 0;
            // Dividing by k leads each dot back to its source pixel: at scale 3, dots 0 to 2
            // belong to pixel 0 and dot 3 to pixel 1. Both sides are reduced to black or white
            // before they are compared.
            for (int y = 0; y < fuente.height() * k; ++y)
                for (int x = 0; x < fuente.width() * k; ++x)
                    distintos += negro(x0 + x, y0 + y) != (qGray(fuente.pixel(x / k, y / k)) < 128);
            EXPECT_EQ(distintos, 0) << "la imagen no quedó a " << k << " puntos por píxel";
        } else if (e.Tipo == tpx::ElementoInforme::Clase::Code128) {
            const auto valores = tpx::ValoresCode128(*tpx::BuscoCampo(datos, "c1"));
            // The module is expected to round up to whole dots: 0.3 mm would be 3.54 dots and
            // becomes 4.
            const int modulo = static_cast<int>(std::ceil(e.Modulo * porMm));
            std::vector<int> corridas;  // dots of each bar and space across the symbol
            // A single row, 5 dots below the top of the box, is enough because the bars are
            // vertical.
            const int y = static_cast<int>(caja.y()) + 5;
            int x = static_cast<int>(caja.x()), blancoInicial = 0;
            while (!negro(x, y)) ++x, ++blancoInicial;
            // The scan starts on the first black dot, so the runs alternate bar, space, bar, in
            // the same order as the expected widths. Each run ends at a change of colour or at the
            // right edge of the box.
            for (bool actual = true; x < caja.right();) {
                int largo = 0;
                while (x < caja.right() && negro(x, y) == actual) ++x, ++largo;
                corridas.push_back(largo);
                actual = !actual;
            }
            corridas.pop_back();  // the white to the box's end
            std::vector<int> esperadas;
            // The widths come in modules, so a 2 module bar at 4 dots per module must measure 8
            // dots.
            for (int a : tpx::AnchosCode128(valores)) esperadas.push_back(a * modulo);
            EXPECT_EQ(corridas, esperadas);
            // The white before the first bar counts from the left edge of the box and may exceed
            // the quiet zone, but not fall short of it.
            EXPECT_GE(blancoInicial, tpx::Code128ZonaQuieta * modulo);
        }
    }
}

// Faults in the data must stop the coupon, never print a blank in their place.
struct CasoFalla {
    const char* Nombre;
    // Changes a valid coupon in place, so the fault it puts in is the only reason for the refusal.
    std::function<void(tpx::DatosInforme&)> Cambio;
    // A fragment that the error message must contain, which ties the refusal to this fault and not
    // to some other one.
    std::string Esperado;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CasoFalla;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const CasoFalla& c, std::ostream* os) { *os << c.Nombre; }

class CuponConFalla : public ::testing::TestWithParam<CasoFalla> {};

TEST_P(CuponConFalla, NoSeDibujaYNoQuedaPdf) {
    prueba::CarpetaTemporal tmp;
    auto datos = ArmoDatos(Casos()[1], tmp.Ruta());
    GetParam().Cambio(datos);
    const auto pdf = tmp.Ruta() / "falla.pdf";
    try {
        tpx::GeneroPdf(pdf, PlantillaCupon(), {datos});
        // FAIL() returns from the test, so the check for a leftover file runs only after an error
        // was caught. An exception of another type leaves the body and gtest reports it as a
        // failure.
        FAIL() << "se dibujó el cupón";
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Esperado), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

// A name that matches no field leaves the data as they were; the coupon would then be drawn and
// the test would stop at its FAIL().
void CambioCampo(tpx::DatosInforme& d, const std::string& campo, tpx::Valor v) {
    for (auto& [n, valor] : d.Fila)
        if (tpx::MismoNombre(n, campo)) valor = std::move(v);
}

// The first case expects 8364 because that is 0x20AC in decimal. SinParada leaves out the final
// 126, which is the "~" its message names. In RanuraMalEscrita the apostrophe of O'BRIEN closes
// the quoted value too early. Several cases depend on positions: slot 14 must hold fTotPagar, slot
// 22 fNom, and entry 17 of Fila the field mancha, so reordering the sample data breaks them.
INSTANTIATE_TEST_SUITE_P(
    Fallas, CuponConFalla,
    ::testing::Values(
        CasoFalla{"CaracterAjenoALaFuente",
                  [](auto& d) { CambioCampo(d, "c1", TextoFuente({125, 0x20AC, 126})); }, "código 8364"},
        CasoFalla{"ControlEquivocado",
                  [](auto& d) { CambioCampo(d, "c1", TextoFuente({125, 166, 170, 121, 126})); },
                  "dígito de control"},
        CasoFalla{"SinParada", [](auto& d) { CambioCampo(d, "c1", TextoFuente({125, 166, 170, 122})); }, "\"~\""},
        CasoFalla{"ManchaQueNoEsBmp", [](auto& d) { CambioCampo(d, "mancha", tpx::Bytes{'P', 'K', 3, 4}); },
                  "imagen BMP"},
        CasoFalla{"FaltaUnaFormula", [](auto& d) { d.Ranuras[14].reset(); }, "fórmula fTotPagar"},
        CasoFalla{"RanuraMalEscrita", [](auto& d) { d.Ranuras[22] = "fNom='O'BRIEN'"; }, "ranura de fórmula 22"},
        CasoFalla{"NombreQueNoCabeNiAchicado", [](auto& d) { d.Ranuras[22] = "fNom='" + std::string(200, 'W') + "'"; },
                  "no cabe en su recuadro"},
        CasoFalla{"FaltaUnCampo", [](auto& d) { d.Fila.erase(d.Fila.begin() + 17); }, "campo mancha"}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// A text a little too long for its box takes a smaller size and lands whole inside it.
TEST(CuponTexto, DesbordeAchicaLaLetra) {
    prueba::CarpetaTemporal tmp;
    auto datos = ArmoDatos(Casos()[0], tmp.Ruta());
    const std::string nombre = "MUÑOZ DE LA PEÑA Y ALVEAR BALCARCE SAAVEDRA, MARÍA DE LOS ÁNGELES";
    datos.Ranuras[22] = "fNom='" + nombre + "'";
    const auto pdf = tmp.Ruta() / "largo.pdf";
    tpx::GeneroPdf(pdf, PlantillaCupon(), {datos});
    const QString cajas = QString::fromStdString(Ejecuto("pdftotext", {"-bbox", Q(pdf), "-"}));
    // The name's box: x 52 mm, 139 mm wide (the delivered template).
    const double derecha = (52 + 139) * 72 / 25.4;
    // pdftotext -bbox gives coordinates in points. Only xMin, xMax and the word are captured, so
    // the right edge is group 2. The raw string needs its own delimiter because the pattern itself
    // contains a parenthesis followed by a quote.
    QRegularExpression palabra(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
    bool vista = false;
    for (auto m = palabra.globalMatch(cajas); m.hasNext();) {
        const auto p = m.next();
        // The last word of the name reaches furthest right, so it is the one that would cross the
        // edge or go missing if the text were cut.
        if (p.captured(3) != QString::fromUtf8("ÁNGELES")) continue;
        vista = true;
        // The edge is 191 mm, about 541.4 points; half a point is allowed for rounding.
        EXPECT_LE(p.captured(2).toDouble(), derecha + 0.5) << "el nombre quedó cortado en el borde de su recuadro";
    }
    // Without this check the test would pass when the word was not found at all.
    EXPECT_TRUE(vista) << cajas.toStdString();
}

// The template keeps the size each text took in its box: a coupon drawn with a template that has
// drawn others (other names, long and short, other resolutions) is the same picture as one drawn
// with a template fresh from its file.
TEST(CuponTexto, LoMedidoAntesNoCambiaElDibujo) {
    prueba::CarpetaTemporal tmp;
    const auto base = ArmoDatos(Casos()[0], tmp.Ruta());
    // Works on a copy, so the drawings differ only in the name and the resolution.
    auto conNombre = [&](const std::string& nombre) {
        auto d = base;
        d.Ranuras[22] = "fNom='" + nombre + "'";
        return d;
    };
    const std::string largo = "MUÑOZ DE LA PEÑA Y ALVEAR BALCARCE SAAVEDRA, MARÍA DE LOS ÁNGELES";
    auto dibujo = [](const tpx::PlantillaInforme& plantilla, const tpx::DatosInforme& datos, int ppp) {
        QImage imagen(static_cast<int>(210 / 25.4 * ppp), static_cast<int>(297 / 25.4 * ppp), QImage::Format_RGB32);
        imagen.setDotsPerMeterX(static_cast<int>(std::lround(ppp / 0.0254)));
        imagen.setDotsPerMeterY(static_cast<int>(std::lround(ppp / 0.0254)));
        imagen.fill(Qt::white);
        QPainter pintor(&imagen);
        tpx::DibujoCupon(pintor, plantilla, datos);
        return imagen;
    };
    // This one object goes through all the steps and gathers measurements, while the right side of
    // the comparison loads a new template each time.
    const tpx::PlantillaInforme usada = PlantillaCupon();
    // The order matters: short, long and short again at 150 dpi would show a size kept without
    // regard to the text; the moves to 100 and back to 150 would show one kept without regard to
    // the resolution.
    const std::pair<std::string, int> pasos[] = {{"PEREZ, ANA", 150}, {largo, 150}, {"PEREZ, ANA", 150},
                                                 {largo, 100}, {largo, 150}, {"PEREZ, ANA", 100}};
    for (const auto& [nombre, ppp] : pasos) {
        SCOPED_TRACE(nombre + " a " + std::to_string(ppp) + " ppp");
        // QImage compares the picture contents here, so a single differing pixel fails the step.
        EXPECT_TRUE(dibujo(usada, conNombre(nombre), ppp) == dibujo(PlantillaCupon(), conNombre(nombre), ppp));
    }
}

// A print system that answers and has no queue (one that does not answer is told otherwise).
TEST(ImprimoCupon, SinImpresoraInstaladaLoDice) {
    prueba::CupsPrivado cups;
    // A machine where the private server cannot start skips the test, since the message checked
    // below depends on a print system that answers.
    if (!cups.Listo()) GTEST_SKIP() << "no se pudo iniciar un servidor CUPS propio: " << cups.Motivo();
    prueba::CarpetaTemporal tmp;
    try {
        tpx::ImprimoCupon(PlantillaCupon(), ArmoDatos(Casos()[2], tmp.Ruta()));
        FAIL() << "dijo imprimir sin impresora";
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_STREQ(e.what(), "No hay ninguna impresora instalada.");
    }
}

// A disk that fills up halfway through the PDF (the file size limit stands for it): the
// earlier file stays whole under its name, the new one is dropped with its reason.
TEST(ArchivoPdf, DiscoQueSeLlenaAMitadDejaElArchivoAnterior) {
    prueba::CarpetaTemporal tmp;
    const auto datos = ArmoDatos(Casos()[0], tmp.Ruta());
    const auto pdf = tmp.Ruta() / "cupon.pdf";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the size limit drops.
    std::ofstream(pdf) << "el cupón anterior";
    std::string error;
    {
        rlimit antes{};
        ::getrlimit(RLIMIT_FSIZE, &antes);
        // The default action of SIGXFSZ ends the process, which would take the whole test run with
        // it. The limit and the signal handling belong to the process, so both are put back for
        // the tests that follow.
        const auto senal = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        rlimit limite = antes;
        // Only the soft limit is lowered; a process may raise it again up to the hard limit
        // without privileges. The 8192 bytes must stay below the size of the PDF, or no write
        // would fail.
        limite.rlim_cur = 8192;
        ::setrlimit(RLIMIT_FSIZE, &limite);
        try {
            tpx::GeneroPdf(pdf, PlantillaCupon(), {datos});
        } catch (const tpx::ErrorTpx& e) {
            // The text is only stored here and checked once the limit is restored.
            error = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &antes);
        ::signal(SIGXFSZ, senal);
    }
    EXPECT_NE(error.find(pdf.string()), std::string::npos) << error;
    EXPECT_NE(error.find("supera el tamaño"), std::string::npos) << error;
    EXPECT_EQ(prueba::LeoArchivo(pdf), "el cupón anterior");
    std::vector<std::string> otros;
    // The earlier PDF and mancha.bmp are expected in the folder; any other name is a leftover of
    // the failed write and is listed in the failure.
    for (const auto& e : std::filesystem::directory_iterator(tmp.Ruta()))
        if (e.path().filename() != "cupon.pdf" && e.path().filename() != "mancha.bmp") otros.push_back(e.path().filename());
    EXPECT_EQ(otros, std::vector<std::string>{}) << "quedó un archivo temporal";
}

}  // namespace
