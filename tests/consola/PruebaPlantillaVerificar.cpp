// "tpx plantilla verificar" and the check before a command-line print, through the built `tpx`.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "soporte/Soporte.h"

namespace {

// The delivered template with one more element drawn last.
std::string ConAgregado(const char* elemento) {
    // The parsed root is a temporary and object() returns a value, so the edits below touch only
    // this in-memory copy and never the file in the source folder.
    QJsonObject raiz =
        QJsonDocument::fromJson(QByteArray::fromStdString(prueba::LeoArchivo(prueba::Fuentes() / "plantillas" / "SI404Tpx.json")))
            .object();
    // toArray() gives a copy of the array, which is why the extended array has to be stored back
    // under the same key before the root is serialized. Without that step the returned text would
    // be the unchanged template.
    QJsonArray elementos = raiz.value("elementos").toArray();
    // Appending keeps the positions of the existing elements. Messages count elements from 1, so
    // the tests can go on naming element 79 and find the added one as element 86.
    elementos.append(QJsonDocument::fromJson(elemento).object());
    raiz["elementos"] = elementos;
    return QJsonDocument(raiz).toJson().toStdString();
}

// A line across the middle of the Code 128 bars.
const char* const LineaSobreBarras = R"({"tipo": "linea", "x1": 19, "y1": 212, "x2": 191, "y2": 212, "grosor": 0.5})";

// The tests share one demo folder, made once, because each command runs against its database and
// template. A test may overwrite the template, but must leave the rest of the folder usable by the
// others, since only the template is restored between tests.
class PlantillaPorLineaDeComandos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        carpeta_ = new prueba::CarpetaTemporal;
        const auto s = prueba::EjecutoTpx({"demo", "--carpeta", carpeta_->Texto()});
        // A failed set-up must fail every test: gtest would only mark them skipped.
        if (s.Codigo != 0) falla_ = "tpx demo terminó con " + std::to_string(s.Codigo) + ": " + s.Errores;
    }
    // A fatal failure here makes gtest skip the test body, so no test runs its commands on a
    // half-made folder. The stored text gives the reason in each failing test.
    void SetUp() override { ASSERT_TRUE(falla_.empty()) << falla_; }
    static void TearDownTestSuite() {
        delete carpeta_;
        carpeta_ = nullptr;
    }
    static std::string Carpeta() { return carpeta_->Texto(); }
    static std::filesystem::path Plantilla() { return carpeta_->Ruta() / "SI404Tpx.json"; }
    // Opens the database anew for every count and lets it go on return, so the count includes what
    // a finished tpx process committed and no connection stays open while the next one runs.
    static int FilasManchas() {
        auto base = tpx::BaseDatos::Abrir(carpeta_->Ruta() / "Marbeq.db");
        return static_cast<int>(base->AbrirResultado("SELECT * FROM Manchas").Filas());
    }
    // Puts the delivered template back after a test that changed it.
    void TearDown() override {
        // gtest runs this after failed tests too, so a broken template can't leak into the next
        // one. copy_file reports an error if the target exists, hence overwrite_existing.
        std::filesystem::copy_file(prueba::Fuentes() / "plantillas" / "SI404Tpx.json", Plantilla(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static prueba::CarpetaTemporal* carpeta_;
    // Empty means the set-up succeeded; otherwise it holds the exit code and error output of the
    // demo command.
    static std::string falla_;
};
prueba::CarpetaTemporal* PlantillaPorLineaDeComandos::carpeta_ = nullptr;
std::string PlantillaPorLineaDeComandos::falla_;

TEST_F(PlantillaPorLineaDeComandos, LaDelProgramaPasa) {
    const auto s = prueba::EjecutoTpx({"plantilla", "verificar", "--carpeta", Carpeta()});
    EXPECT_EQ(s.Codigo, 0) << s.Estandar << s.Errores;
    // rfind with start position 0 can match only at the beginning, so this checks that the output
    // starts with the heading, which also shows that the folder's own template was chosen when no
    // file was named.
    EXPECT_EQ(s.Estandar.rfind("Verificación de la plantilla " + Plantilla().string() + "\n", 0), 0u) << s.Estandar;
    EXPECT_EQ(s.Estandar.find("FALLA"), std::string::npos) << s.Estandar;
    // The verdict covers every law the program knows, so both codes must be reported as readable
    // once per law, not just for one of them.
    for (const tpx::PerfilLey* perfil : tpx::PerfilLey::Leyes()) {
        const std::string ley = perfil->TextoMenu();
        EXPECT_NE(s.Estandar.find(ley + ", elemento 79 (code128): se lee la línea de pago 404"), std::string::npos)
            << s.Estandar;
        EXPECT_NE(s.Estandar.find(ley + ", elemento 81 (imagen): se lee el bloque PDF417"), std::string::npos)
            << s.Estandar;
    }
    EXPECT_TRUE(s.Estandar.ends_with("\nVeredicto: la plantilla sirve para imprimir cupones.\n")) << s.Estandar;
}

// Another file named on the command line; a faulty one exits 1 naming the element.
TEST_F(PlantillaPorLineaDeComandos, OtroArchivoQueFallaSaleConUno) {
    struct Caso {
        const char* Nombre;
        std::string Json;
        std::string Esperado;  // the failed line
    };
    // Left open on purpose: each case adds one element and closes the array and the root object
    // itself.
    const std::string plantillaChica = R"({"pagina": {"ancho": 210, "alto": 297}, "elementos": [)";
    // The first two cases fail on the template's values, the last two on what is drawn over or
    // beside the bars. In the second, x 100 plus width 172 ends at 272 on a page 210 wide, and y
    // 280 plus height 34 ends at 314 on one 297 high; the message expected is the one for the
    // width.
    const std::vector<Caso> casos = {
        {"SimboloDiminuto", plantillaChica + R"({"tipo": "imagen", "x": 10, "y": 10, "ancho": 0.01, "alto": 0.01}]})",
         "no es válida: elemento 1 (imagen), clave \"ancho\""},
        {"SimboloFueraDeLaPagina", plantillaChica + R"({"tipo": "imagen", "x": 100, "y": 280, "ancho": 172, "alto": 34}]})",
         "no es válida: elemento 1 (imagen), clave \"ancho\": sale de la página"},
        {"LineaSobreLasBarras", ConAgregado(LineaSobreBarras),
         "FALLA  Ley 4798, elemento 79 (code128): el código de pago no se leería: se dibuja encima: elemento 86 (linea)"},
        {"ZonaQuietaCortada",
         ConAgregado(R"({"tipo": "linea", "x1": 54.5, "y1": 206, "x2": 54.5, "y2": 216, "grosor": 0.3})"),
         "FALLA  Ley 4798, elemento 79 (code128): el código de pago no se leería: invade su zona quieta: elemento 86 (linea)"},
    };
    prueba::CarpetaTemporal tmp;
    for (const auto& caso : casos) {
        const auto archivo = tmp.Ruta() / (std::string(caso.Nombre) + ".json");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child process reads it.
        std::ofstream(archivo) << caso.Json;
        const auto s = prueba::EjecutoTpx({"plantilla", "verificar", archivo.string(), "--carpeta", Carpeta()});
        EXPECT_EQ(s.Codigo, 1) << caso.Nombre << "\n" << s.Estandar << s.Errores;
        EXPECT_NE(s.Estandar.find(caso.Esperado), std::string::npos) << caso.Nombre << "\n" << s.Estandar;
        EXPECT_NE(s.Estandar.find("\nVeredicto: la plantilla NO sirve para imprimir cupones"), std::string::npos)
            << s.Estandar;
    }
    // The command without its subcommand exits with 1 as well.
    EXPECT_EQ(prueba::EjecutoTpx({"plantilla", "--carpeta", Carpeta()}).Codigo, 1);
}

// With a template whose codes would not scan, neither a PDF nor a print goes out, and the
// codes store is left as it was.
TEST_F(PlantillaPorLineaDeComandos, CuponSeNiegaAImprimirConUnaPlantillaQueNoSirve) {
    // Overwrites the template in the shared folder, since the print commands take it from there.
    // The line at x 54.5 leaves the bars uncovered but enters their quiet zone.
    std::ofstream(Plantilla(), std::ios::trunc) << ConAgregado(
        R"({"tipo": "linea", "x1": 54.5, "y1": 206, "x2": 54.5, "y2": 216, "grosor": 0.3})");
    // Taken before the first refused print, so both passes of the loop are compared with the same
    // starting count.
    const int antes = FilasManchas();
    const auto pdf = carpeta_->Ruta() / "cupon.pdf";
    for (const std::vector<std::string>& salida : {std::vector<std::string>{"--pdf", pdf.string()},
                                                   std::vector<std::string>{"--imprimir"}}) {
        std::vector<std::string> args{"cupon",         "--carpeta", Carpeta(), "--ley", "4798", "--presentacion",
                                      std::to_string(tpx::Demo::PresFinanciada), "--cuota", "1"};
        args.insert(args.end(), salida.begin(), salida.end());
        const auto s = prueba::EjecutoTpx(args);
        // A refused print exits with 3, unlike the verify command, which gives 1 for a template
        // that fails.
        EXPECT_EQ(s.Codigo, 3) << s.Errores;
        EXPECT_NE(s.Errores.find("La plantilla " + Plantilla().string() + " no sirve para imprimir: Ley 4798, "
                                 "elemento 79 (code128): el código de pago no se leería: invade su zona quieta: "
                                 "elemento 86 (linea)."),
                  std::string::npos)
            << s.Errores;
        // Holds only while no print has succeeded: the last command of this test writes to this
        // same path, so the refusals must come first.
        EXPECT_FALSE(std::filesystem::exists(pdf));
        EXPECT_EQ(FilasManchas(), antes);
    }
    // The JSON answer draws nothing and needs no template check.
    const auto j = prueba::EjecutoTpx({"cupon", "--carpeta", Carpeta(), "--ley", "4798", "--presentacion",
                                       std::to_string(tpx::Demo::PresFinanciada), "--cuota", "1", "--json"});
    // Must run before the template is restored, or it would not show that this answer ignores a
    // bad one.
    EXPECT_EQ(j.Codigo, 0) << j.Errores;

    // The template mended, the same command prints.
    std::filesystem::copy_file(prueba::Fuentes() / "plantillas" / "SI404Tpx.json", Plantilla(),
                               std::filesystem::copy_options::overwrite_existing);
    const auto s = prueba::EjecutoTpx({"cupon", "--carpeta", Carpeta(), "--ley", "4798", "--presentacion",
                                       std::to_string(tpx::Demo::PresFinanciada), "--cuota", "1", "--pdf", pdf.string()});
    // Same arguments as the refused PDF run, so this success shows that the template alone caused
    // the refusal.
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_TRUE(std::filesystem::exists(pdf));
}

// A booklet is built while its template is checked on the other core: with a template that
// fails, the booklet's file never takes its name and no job goes to the print folder.
TEST_F(PlantillaPorLineaDeComandos, TalonarioSeNiegaConUnaPlantillaQueNoSirve) {
    std::ofstream(Plantilla(), std::ios::trunc) << ConAgregado(
        R"({"tipo": "linea", "x1": 54.5, "y1": 206, "x2": 54.5, "y2": 216, "grosor": 0.3})");
    // A folder apart from the shared one, so that whatever is found in it at the end was left by
    // these two runs.
    prueba::CarpetaTemporal tmp;
    const auto pdf = tmp.Ruta() / "talonario.pdf";
    const auto impresos = tmp.Ruta() / "impresos";
    for (const std::vector<std::string>& salida :
         {std::vector<std::string>{"--pdf", pdf.string()},
          std::vector<std::string>{"--imprimir", "--imprimir-en", impresos.string()}}) {
        std::vector<std::string> args{"talonario", "--carpeta", Carpeta(), "--ley", "4798", "--presentacion",
                                      std::to_string(tpx::Demo::PresFinanciada), "--por-hoja", "1"};
        args.insert(args.end(), salida.begin(), salida.end());
        const auto s = prueba::EjecutoTpx(args);
        EXPECT_EQ(s.Codigo, 3) << s.Errores;
        EXPECT_NE(s.Errores.find("La plantilla " + Plantilla().string() + " no sirve para imprimir"), std::string::npos)
            << s.Errores;
    }
    EXPECT_FALSE(std::filesystem::exists(pdf));
    std::error_code ec;
    // is_empty throws on a path that doesn't exist, so existence is tested first. Both a folder
    // never created and an empty one count as no job sent.
    EXPECT_TRUE(!std::filesystem::exists(impresos) || std::filesystem::is_empty(impresos));
    // Looks for leftovers under any name, such as a partly written booklet, which the check on the
    // final name would miss. Only the print folder may remain.
    for (const auto& a : std::filesystem::directory_iterator(tmp.Ruta(), ec))
        EXPECT_EQ(a.path(), impresos) << "quedó " << a.path();
}

}  // namespace
