// `tpx cupon --json` end to end on the demo moratorium folders of both laws.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <future>
#include <regex>

#include "common/CodigoPagina.h"
#include "demo/Demo.h"
#include "soporte/CupsPrivado.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

namespace {

prueba::CarpetaTemporal* carpetaDemo = nullptr;
// Set by the suite set-up and read before each test; nothing clears it, so a failure in one suite
// also fails the suites that follow in the same process.
std::string fallaDemo;

class CuponDemo : public ::testing::Test {
protected:
    // gtest calls this once per suite, and the parameterized fixtures below inherit it, so each of
    // those suites gets a fresh demo folder rather than reusing this one.
    static void SetUpTestSuite() {
        carpetaDemo = new prueba::CarpetaTemporal;
        auto s = prueba::EjecutoTpx({"demo", "--carpeta", carpetaDemo->Texto()});
        // A failed set-up must fail every test: gtest would only mark them skipped.
        if (s.Codigo != 0) fallaDemo = "tpx demo terminó con " + std::to_string(s.Codigo) + ": " + s.Errores;
    }
    // A fatal failure here keeps the test body from running, so no test works on a half-built
    // folder.
    void SetUp() override { ASSERT_TRUE(fallaDemo.empty()) << fallaDemo; }
    static void TearDownTestSuite() {
        delete carpetaDemo;
        carpetaDemo = nullptr;
    }
    static prueba::Salida Cupon(int ley, std::int64_t pres, int cuota) {
        return prueba::EjecutoTpx({"cupon", "--carpeta", carpetaDemo->Texto(), "--ley", std::to_string(ley),
                                   "--presentacion", std::to_string(pres), "--cuota", std::to_string(cuota), "--json"});
    }
};

// A JSON string field of the command's output, without unescaping beyond \" and \\ .
std::string CampoJson(const std::string& json, const std::string& nombre) {
    // The match is exact, with no space after the colon, and needs a quoted value: a field holding
    // null gives "<ausente>" just as a missing one does.
    auto i = json.find("\"" + nombre + "\":\"");
    if (i == std::string::npos) return "<ausente>";
    // Skips the name plus its two quotes, the colon and the opening quote: for lineaPago, 9 + 4 =
    // 13 characters.
    i += nombre.size() + 4;
    std::string r;
    for (; i < json.size() && json[i] != '"'; ++i) {
        // Stepping over the backslash takes the next character as it is, so an escaped quote joins
        // the value instead of ending the loop.
        if (json[i] == '\\') ++i;
        r += json[i];
    }
    return r;
}

// Gives the symbol's raw bytes rather than its decoded text, so the caller can compare them with
// the Windows-1252 block. When nothing is read the result is empty and that comparison fails.
std::string LeoPdf417(const std::filesystem::path& bmp) {
    QImage imagen(QString::fromStdString(bmp.string()));
    imagen = imagen.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels, so imagen must outlive it. The row stride is passed because
    // QImage pads rows to 4 bytes: a 101-pixel gray row takes 104.
    ZXing::ImageView vista(imagen.constBits(), imagen.width(), imagen.height(), ZXing::ImageFormat::Lum,
                           static_cast<int>(imagen.bytesPerLine()));
    auto r = ZXing::ReadBarcode(vista, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::PDF417));
    const auto& b = r.bytes();
    return std::string(b.begin(), b.end());
}

struct CasoCupon {
    const char* nombre;
    int ley;
    std::int64_t presentacion;
    int cuota;
    const char* enBloque;  // text that the data block must hold
    const char* enNombre;  // the fNom slot's text, when the case checks it
};

// gtest finds this by argument lookup, so it must stay in the namespace of the type; failures then
// show the case name instead of a byte dump.
void PrintTo(const CasoCupon& c, std::ostream* os) { *os << c.nombre; }

class CuponDemoCasos : public CuponDemo, public ::testing::WithParamInterface<CasoCupon> {};

}  // namespace

TEST_P(CuponDemoCasos, JsonCodigosYSimbolo) {
    const CasoCupon& c = GetParam();
    auto s = Cupon(c.ley, c.presentacion, c.cuota);
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    const std::string bloque = CampoJson(s.Estandar, "DatosPDF417");
    const std::string linea = CampoJson(s.Estandar, "lineaPago");
    // The installment takes two digits up to 99 and three from 100 on, which lengthens both codes
    // by one: installment 12 gives 229 and 45, installment 100 gives 230 and 46.
    const size_t largo = c.cuota >= 100 ? 230 : 229;
    // Characters, not bytes: the block's names may hold Ñ and accents.
    EXPECT_EQ(QString::fromStdString(bloque).size(), static_cast<qsizetype>(largo));
    EXPECT_EQ(linea.size(), largo == 230 ? 46u : 45u);
    EXPECT_TRUE(std::regex_match(linea, std::regex("404[0-9]+")));
    EXPECT_NE(bloque.find(c.enBloque), std::string::npos) << bloque;
    if (*c.enNombre) {
        // The slot holds a quoted literal, so an apostrophe in the name is doubled here while the
        // block keeps it single. Searching up to the closing quotes makes the whole name match,
        // not just its start.
        EXPECT_NE(s.Estandar.find(std::string("\"fNom='") + c.enNombre + "'\""), std::string::npos) << s.Estandar;
    }
    EXPECT_NE(s.Estandar.find("null"), std::string::npos);  // slot 17
    // The stored symbol scans back to the block's Windows-1252 bytes.
    EXPECT_EQ(LeoPdf417(carpetaDemo->Ruta() / "mancha.bmp"), tpx::DesdeUtf8(bloque, "CP1252"));
}

// CuotaCien is the one case here that reaches the longer lengths. The first field becomes part of
// the test name, where gtest takes only ASCII letters, digits and underscores, and it must be
// unique.
INSTANTIATE_TEST_SUITE_P(Casos, CuponDemoCasos, ::testing::Values(
    CasoCupon{"Financiada4798", 4798, tpx::Demo::PresFinanciada, 1, "0101", ""},
    CasoCupon{"Financiada4884", 4884, tpx::Demo::PresFinanciada, 12, "1210", ""},
    CasoCupon{"Enie4798", 4798, tpx::Demo::PresNombreEnie, 2, "MUÑOZ JOSÉ MARÍA", "MUÑOZ JOSÉ MARÍA"},
    CasoCupon{"Enie4884", 4884, tpx::Demo::PresNombreEnie, 2, "MUÑOZ JOSÉ MARÍA", "MUÑOZ JOSÉ MARÍA"},
    CasoCupon{"Apostrofe", 4798, tpx::Demo::PresApostrofe, 1, "O'BRIEN PATRICIO", "O''BRIEN PATRICIO"},
    CasoCupon{"CuotaCien", 4884, tpx::Demo::PresCientoVeinteCuotas, 100, "100100112", ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The same refusals and failures for every law.
TEST_F(CuponDemo, SolicitudesRechazadasYFallas) {
    struct Caso {
        std::int64_t pres;
        int cuota;
        int codigo;
        // Searched for as a part of the error output, so it need not be the whole message.
        const char* mensaje;
    };
    // Refused requests end with 2, and the failure on a locality with 3. PresFinanciada has an
    // installment 12, used in the cases above, so 13 tests a missing number while 0 is refused
    // earlier as invalid, with another message.
    const Caso casos[] = {
        {tpx::Demo::PresNoFinanciada, 1, 2, "La modalidad de pago de presentación no es financiado."},
        {tpx::Demo::PresPagoNulo, 1, 2, "La modalidad de pago de presentación no es financiado."},
        {tpx::Demo::PresBorrada, 1, 2, "Presentación inexistente."},
        {tpx::Demo::PresFinanciada, 13, 2, "Cuota inexistente."},
        {0, 1, 2, "Debe ingresar un Nro.Presentación valido"},
        {tpx::Demo::PresFinanciada, 0, 2, "Debe ingresar un Nro.de Cuota valido"},
        {tpx::Demo::PresLocalidadInexistente, 1, 3, "999999"},
    };
    for (const int ley : prueba::NumerosDeLeyes()) {
        for (const auto& c : casos) {
            SCOPED_TRACE("ley " + std::to_string(ley) + ", presentación " + std::to_string(c.pres));
            auto s = Cupon(ley, c.pres, c.cuota);
            EXPECT_EQ(s.Codigo, c.codigo);
            EXPECT_NE(s.Errores.find(c.mensaje), std::string::npos) << s.Errores;
            // A failed run must leave standard output empty, so that a program reading the JSON
            // never gets part of a coupon.
            EXPECT_TRUE(s.Estandar.empty());
        }
    }
}

TEST_F(CuponDemo, ImprimirSinImpresoraNoGuardaNada) {
    prueba::CupsPrivado cups;  // a print system with no queue, whatever the machine has
    if (!cups.Listo()) GTEST_SKIP() << "no se pudo iniciar un servidor CUPS propio: " << cups.Motivo();
    // Leaves a known symbol in the folder first. The run that fails below asks for another plan
    // with another holder, so saving its picture would change the bytes compared at the end.
    prueba::EjecutoTpx({"cupon", "--carpeta", carpetaDemo->Texto(), "--ley", "4798", "--presentacion",
                        std::to_string(tpx::Demo::PresFinanciada), "--cuota", "1"});
    const std::string antes = prueba::LeoArchivo(carpetaDemo->Ruta() / "mancha.bmp");
    auto s = prueba::EjecutoTpx({"cupon", "--carpeta", carpetaDemo->Texto(), "--ley", "4884", "--presentacion",
                                 std::to_string(tpx::Demo::PresNombreEnie), "--cuota", "1", "--imprimir"});
    EXPECT_EQ(s.Codigo, 3);
    // No queue: a print system without queues, or none answering at all.
    EXPECT_TRUE(s.Errores == "No hay ninguna impresora instalada.\n" ||
                s.Errores == "El sistema de impresión (CUPS) no responde.\n")
        << s.Errores;
    EXPECT_EQ(prueba::LeoArchivo(carpetaDemo->Ruta() / "mancha.bmp"), antes);
}

TEST_F(CuponDemo, IdentificacionDeCuentaCorrienteSinCuit) {
    for (const int ley : prueba::NumerosDeLeyes()) {
        for (auto pres : {tpx::Demo::PresCuitNulo, tpx::Demo::PresCuitCero}) {
            SCOPED_TRACE("ley " + std::to_string(ley) + ", presentación " + std::to_string(pres));
            auto s = Cupon(ley, pres, 1);
            ASSERT_EQ(s.Codigo, 0) << s.Errores;
            // Skips the 404 and compares the 11 identification digits of both codes. If both
            // fields were absent, each side would be "sente>" and this would pass; the next check
            // then fails, since it would find "se" and not "00".
            EXPECT_EQ(CampoJson(s.Estandar, "lineaPago").substr(3, 11), CampoJson(s.Estandar, "DatosPDF417").substr(3, 11));
            EXPECT_EQ(CampoJson(s.Estandar, "lineaPago").substr(3, 2), "00") << "una cuenta corriente, no un CUIT";
        }
    }
}

namespace {

struct CasoPdf {
    const char* nombre;
    int ley;
    std::int64_t presentacion;
    int cuota;
    // Adds --imprimir to --pdf, which puts both copies in the file, one page each.
    bool imprimir;
};

void PrintTo(const CasoPdf& c, std::ostream* os) { *os << c.nombre; }

class CuponPdf : public CuponDemo, public ::testing::WithParamInterface<CasoPdf> {};

// Unlike LeoPdf417, returns every symbol found, since a coupon page carries both a Code 128 and a
// PDF417.
std::vector<ZXing::Result> LeoSimbolos(const std::filesystem::path& png) {
    QImage imagen(QString::fromStdString(png.string()));
    imagen = imagen.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView vista(imagen.constBits(), imagen.width(), imagen.height(), ZXing::ImageFormat::Lum,
                           static_cast<int>(imagen.bytesPerLine()));
    return ZXing::ReadBarcodes(vista, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code128 |
                                                                      ZXing::BarcodeFormat::PDF417));
}

// The JSON text of a formula slot's value, e.g. Formula(json, "fTotPagar") = "162.50".
std::string Formula(const std::string& json, const std::string& nombre) {
    auto i = json.find("\"" + nombre + "='");
    if (i == std::string::npos) return "<ausente>";
    // Skips the name, the quote before it, the equals sign and the opening apostrophe: for
    // fTotPagar, 9 + 3 = 12 characters.
    i += nombre.size() + 3;
    return json.substr(i, json.find('\'', i) - i);
}

}  // namespace

// The report as an operator gets it: real coupons to PDF, read back by a scanner and a text extractor.
TEST_P(CuponPdf, LosCodigosSeLeenYElTextoEsTexto) {
    const CasoPdf& c = GetParam();
    // A folder for this test alone, so the count of page images below can't pick up those of
    // another case.
    prueba::CarpetaTemporal salida;
    const auto pdf = salida.Ruta() / "cupon.pdf";
    std::vector<std::string> args{"cupon", "--carpeta", carpetaDemo->Texto(), "--ley", std::to_string(c.ley),
                                  "--presentacion", std::to_string(c.presentacion), "--cuota", std::to_string(c.cuota),
                                  "--json", "--pdf", pdf.string()};
    if (c.imprimir) args.push_back("--imprimir");
    auto s = prueba::EjecutoTpx(args);
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    const std::string linea = CampoJson(s.Estandar, "lineaPago");
    const std::string bloque = CampoJson(s.Estandar, "DatosPDF417");

    std::string orden = "pdftoppm -r 200 -png '" + pdf.string() + "' '" + (salida.Ruta() / "pagina").string() + "'";
    // The assertion stops the test here if pdftoppm is missing or fails, before the page count
    // would give a misleading reason.
    ASSERT_EQ(std::system(orden.c_str()), 0);
    std::vector<std::filesystem::path> paginas;
    for (const auto& a : std::filesystem::directory_iterator(salida.Ruta()))
        if (a.path().extension() == ".png") paginas.push_back(a.path());
    // Directory iteration has no set order; sorting makes failures come out in page order.
    std::sort(paginas.begin(), paginas.end());
    ASSERT_EQ(paginas.size(), c.imprimir ? 2u : 1u);

    for (const auto& pagina : paginas) {
        std::string code128 = "<no leído>", pdf417 = "<no leído>";
        for (const auto& r : LeoSimbolos(pagina)) {
            if (r.format() == ZXing::BarcodeFormat::Code128) code128 = r.text();
            if (r.format() == ZXing::BarcodeFormat::PDF417) pdf417 = std::string(r.bytes().begin(), r.bytes().end());
        }
        // Code 128 packs digits in pairs, so a line of odd length is printed with a trailing 0: 45
        // digits scan as 46, while the 46 of installment 105 scan unchanged.
        EXPECT_EQ(code128, linea.size() % 2 ? linea + "0" : linea) << pagina;
        EXPECT_EQ(pdf417, tpx::DesdeUtf8(bloque, "CP1252")) << pagina;
    }

    std::string texto = (salida.Ruta() / "texto.txt").string();
    ASSERT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + texto + "'").c_str()), 0);
    const std::string contenido = prueba::LeoArchivo(texto);
    std::string nombre = Formula(s.Estandar, "fNom");
    for (size_t i = nombre.find("''"); i != std::string::npos; i = nombre.find("''", i + 1)) nombre.erase(i, 1);
    // Only the first 40 bytes are sought, so a longer value may continue on another line of the
    // extracted text. An absent slot gives "<ausente>", which fails the search.
    for (const std::string& buscado : {nombre, Formula(s.Estandar, "fTotPagar"), Formula(s.Estandar, "fImpLet")})
        EXPECT_NE(contenido.find(buscado.substr(0, 40)), std::string::npos) << buscado << "\n" << contenido;
    if (c.imprimir) {
        auto agencia = contenido.find("P/T.P.X."), contribuyente = contenido.find("P/Contribuyente");
        // A missing agency mark gives npos, the largest value, and fails this. A missing taxpayer
        // mark would let it pass, hence the next check.
        EXPECT_LT(agencia, contribuyente);  // the agency's copy first
        EXPECT_NE(contribuyente, std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, CuponPdf, ::testing::Values(
    CasoPdf{"Vista4798", 4798, tpx::Demo::PresFinanciada, 2, false},
    CasoPdf{"Impresion4884", 4884, tpx::Demo::PresNombreEnie, 3, true},
    CasoPdf{"Apostrofe4884", 4884, tpx::Demo::PresApostrofe, 1, false},
    CasoPdf{"CuotaCiento5", 4798, tpx::Demo::PresCientoVeinteCuotas, 105, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Two instances printing at the same moment on the same program folder: each coupon carries its
// own codes (the stored row is reread in the same transaction, the picture is this coupon's).
TEST_F(CuponDemo, DosInstanciasALaVezNoSeMezclanLosCodigos) {
    prueba::CarpetaTemporal salida;
    // Repeating gives the two runs more chances to overlap at a critical moment; one round could
    // pass by luck of timing.
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        auto corro = [&](std::int64_t pres, const std::string& pdf) {
            // The async policy starts a thread at once, where the default could wait until get()
            // and run the two in turn. The inner lambda copies pres and pdf because it outlives
            // the call to corro.
            return std::async(std::launch::async, [=] {
                return prueba::EjecutoTpx({"cupon", "--carpeta", carpetaDemo->Texto(), "--ley", "4798", "--presentacion",
                                           std::to_string(pres), "--cuota", "1", "--json", "--pdf", pdf});
            });
        };
        const std::string pdfA = (salida.Ruta() / "a.pdf").string(), pdfB = (salida.Ruta() / "b.pdf").string();
        auto a = corro(tpx::Demo::PresFinanciada, pdfA);
        auto b = corro(tpx::Demo::PresNombreEnie, pdfB);
        // Both get() calls finish while the list is built, so neither instance is still running
        // when the checks begin or when the next round overwrites the PDFs.
        for (auto [s, pdf] : {std::pair{a.get(), pdfA}, std::pair{b.get(), pdfB}}) {
            ASSERT_EQ(s.Codigo, 0) << s.Errores;
            // With -singlefile no page number is added, so a.pdf becomes a.pdf.png, the name read
            // below.
            std::string orden = "pdftoppm -r 200 -png -singlefile '" + pdf + "' '" + pdf + "'";
            ASSERT_EQ(std::system(orden.c_str()), 0);
            std::string code128, pdf417;
            for (const auto& r : LeoSimbolos(pdf + ".png")) {
                if (r.format() == ZXing::BarcodeFormat::Code128) code128 = r.text();
                if (r.format() == ZXing::BarcodeFormat::PDF417) pdf417 = std::string(r.bytes().begin(), r.bytes().end());
            }
            // Both runs ask for installment 1, so the line has 45 digits and the padding 0 is
            // always there. Each scan is compared with the JSON of its own run, so swapped codes
            // fail.
            EXPECT_EQ(code128, CampoJson(s.Estandar, "lineaPago") + "0");
            EXPECT_EQ(pdf417, tpx::DesdeUtf8(CampoJson(s.Estandar, "DatosPDF417"), "CP1252"));
        }
    }
}

int main(int argc, char** argv) {
    // Must come before QGuiApplication, which picks its platform plugin when built. The final 0
    // keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Takes Qt's own options out of argv first, leaving the rest for gtest.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
