// The command line is read against its table: every mistake is refused in one line with exit 1
// and nothing done; what is well formed reaches its command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "consola/LineaComandos.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

namespace fs = std::filesystem;
using tpx::ErrorUso;
using tpx::LineaComandos;

namespace {

// Builds an argv like the one main receives, with "tpx" as word 0, and hands it to the parser. The
// words are taken by value because argv needs writable char pointers, and this copy owns the text
// they point into until the call returns.
LineaComandos Leo(std::vector<std::string> palabras) {
    std::vector<char*> argv{const_cast<char*>("tpx")};
    // The reference matters: a copy made per turn would die at the end of the turn and leave its
    // pointer dangling. The vector is not resized afterwards, so the pointers hold.
    for (auto& p : palabras) argv.push_back(p.data());
    return LineaComandos::Leo(static_cast<int>(argv.size()), argv.data());
}

// Turns a refusal into its message so that the table can compare plain strings. A line that parses
// gives "<aceptada>", which matches no expected message, so a mistake let through shows up as a
// mismatch. Only ErrorUso is caught; another exception escapes and fails the test.
std::string Error(std::vector<std::string> palabras) {
    try {
        Leo(std::move(palabras));
    } catch (const ErrorUso& e) {
        return e.what();
    }
    return "<aceptada>";
}

}  // namespace

TEST(LineaComandos, ErroresDeUso) {
    struct Caso {
        std::vector<std::string> Palabras;
        std::string Mensaje;
    };
    // Several rows also fix which mistake is reported when a line has more than one. "cupon --ley"
    // with a law that does not exist also lacks --presentacion and --cuota, yet the bad value is
    // what is named. "--cuota -1" counts as a missing value because -1 reads as an option, while
    // "--cuota=+1" gets as far as the digit check. 1000 has four digits and 1234567 has seven,
    // each one past its limit.
    const std::vector<Caso> casos{
        {{"--pfd", "x.pdf"}, "Opción desconocida: --pfd."},
        {{"cupon", "-x"}, "Opción desconocida: -x."},
        {{"cupon", "--"}, "Opción desconocida: --."},
        {{"cupones"}, "Orden desconocida: cupones."},
        {{"cupon", "--ley", "4798", "--presentacion", "1", "--cuota", "1", "--pdf", "--json"},
         "Falta el valor de la opción --pdf (ARCHIVO): le sigue la opción --json."},
        {{"cupon", "--ley", "4798", "--presentacion", "1", "--cuota"}, "Falta el valor de la opción --cuota (N)."},
        {{"--carpeta", ""}, "La opción --carpeta no puede quedar vacía (DIR)."},
        {{"--carpeta="}, "La opción --carpeta no puede quedar vacía (DIR)."},
        {{"cupon", "--json=si"}, "La opción --json no lleva valor."},
        {{"cupon", "--ley", "4798", "--ley", "4884"}, "La opción --ley está repetida."},
        {{"cupon", "--ley", "4798", "--presentacion", "1", "--cuota", "1", "sobra"}, "Palabra de más: \"sobra\"."},
        {{"base"}, "Falta \"crear\" después de tpx base."},
        {{"base", "borrar"}, "La orden base espera \"crear\" y no \"borrar\"."},
        {{"plantilla", "verificar", "a.json", "b.json"}, "Palabra de más: \"b.json\"."},
        {{"demo", "--ley", "4798"}, "La orden demo no lleva la opción --ley."},
        {{"--json"}, "El programa no lleva la opción --json."},
        {{"cupon", "--ley", "4798", "--presentacion", "1"}, "Falta la opción --cuota N."},
        {{"vincular", "--ley", "4798"}, "Falta la opción --ubicacion CARPETA."},
        {{"cupon", "--ley", std::to_string(prueba::LeyInexistente())},
         "La opción --ley debe ser " + prueba::LeyesEnPalabras() + " (se recibió \"" +
             std::to_string(prueba::LeyInexistente()) + "\")."},
        {{"talonario", "--ejemplares", "Ambos"},
         "La opción --ejemplares debe ser ambos, contribuyente o agencia (se recibió \"Ambos\")."},
        {{"lote", "--por-hoja=2"}, "La opción --por-hoja debe ser 1 o 3 (se recibió \"2\")."},
        {{"lote", "--ejemplares"}, "Falta el valor de la opción --ejemplares (ambos|contribuyente|agencia)."},
        {{"cupon", "--presentacion", "1234567"},
         "La opción --presentacion debe ser un número de presentación de 1 a 6 dígitos, sin signos ni espacios "
         "(se recibió \"1234567\")."},
        {{"cupon", "--cuota", "-1"}, "Falta el valor de la opción --cuota (N): le sigue la opción -1."},
        {{"cupon", "--cuota=+1"},
         "La opción --cuota debe ser un número de cuota de 1 a 3 dígitos, sin signos ni espacios (se recibió \"+1\")."},
        {{"cupon", "--cuota", "1 "},
         "La opción --cuota debe ser un número de cuota de 1 a 3 dígitos, sin signos ni espacios (se recibió \"1 \")."},
        {{"cupon", "--cuota", "1000"},
         "La opción --cuota debe ser un número de cuota de 1 a 3 dígitos, sin signos ni espacios (se recibió \"1000\")."},
    };
    // EXPECT lets the remaining rows run after a failure, and the printed words tell which row
    // failed.
    for (const auto& c : casos) EXPECT_EQ(Error(c.Palabras), c.Mensaje) << testing::PrintToString(c.Palabras);
}

TEST(LineaComandos, FormasAceptadas) {
    // Mixes an option placed before the command with both ways of giving a value, "--ley 4884" and
    // "--cuota=7".
    LineaComandos l = Leo({"--carpeta=/tmp/x", "cupon", "--ley", "4884", "--presentacion", "000123", "--cuota=7",
                           "--pdf", "-", "--json"});
    EXPECT_EQ(l.Orden, "cupon");
    EXPECT_EQ(l.Valor("carpeta"), "/tmp/x");
    // Values stay as typed: 000123 is six digits, the most allowed, and keeps its leading zeros.
    EXPECT_EQ(l.Valor("presentacion"), "000123");
    EXPECT_EQ(l.Valor("cuota"), "7");
    EXPECT_EQ(l.Valor("pdf"), "-");  // a lone dash is a value, not an option
    EXPECT_TRUE(l.Tiene("json"));
    // The command itself is not among the remaining words: "plantilla" is gone and "verificar"
    // comes first.
    EXPECT_EQ(Leo({"plantilla", "verificar", "mia.json"}).Palabras, (std::vector<std::string>{"verificar", "mia.json"}));
    // Help and version answer before the command's needs are looked at.
    for (const auto& ayuda : {"-h", "--help", "--ayuda"}) {
        // All three spellings are stored under the one name "ayuda".
        EXPECT_TRUE(Leo({ayuda}).Tiene("ayuda"));
        EXPECT_TRUE(Leo({"cupon", ayuda}).Tiene("ayuda"));
    }
    EXPECT_TRUE(Leo({"cupon", "--version"}).Tiene("version"));
}

// Through the process: exit codes, one line on stderr with the hint, nothing done on a mistake.
TEST(LineaComandos, ElProcesoRehusaSinHacerNada) {
    prueba::CarpetaTemporal tmp;
    const auto pdf = tmp.Ruta() / "x.pdf";
    // The PDF path lies inside the temporary folder, so a file written in spite of the misspelt
    // option would make the emptiness check below fail.
    prueba::Salida s = prueba::EjecutoTpx({"--carpeta", tmp.Texto(), "cupon", "--ley", "4798", "--presentacion", "1",
                                           "--cuota", "1", "--pfd", pdf.string()});
    EXPECT_EQ(s.Codigo, 1);
    // Comparing the whole text, final newline included, proves there is exactly one line.
    EXPECT_EQ(s.Errores, "tpx: Opción desconocida: --pfd. Vea: tpx cupon --ayuda\n");
    EXPECT_TRUE(s.Estandar.empty());
    EXPECT_TRUE(fs::is_empty(tmp.Ruta()));

    s = prueba::EjecutoTpx({"--help"});
    EXPECT_EQ(s.Codigo, 0);
    // rfind with position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(s.Estandar.rfind("Uso:\n", 0), 0u);
    for (const char* orden : {"tpx cupon", "tpx vincular", "tpx base crear", "tpx demo", "tpx plantilla verificar",
                              "tpx talonario", "tpx lote"})
        EXPECT_NE(s.Estandar.find(orden), std::string::npos) << orden;
    EXPECT_NE(s.Estandar.find("Códigos de salida: 0 hecho, 1 error en la línea de órdenes, 2 pedido rechazado"),
              std::string::npos);
    s = prueba::EjecutoTpx({"cupon", "--ayuda"});
    EXPECT_EQ(s.Codigo, 0);
    EXPECT_NE(s.Estandar.find("tpx cupon --ley " + prueba::LeyesConBarras() + " --presentacion N --cuota N"),
              std::string::npos)
        << s.Estandar;
    // Help for one command leaves the other commands out.
    EXPECT_EQ(s.Estandar.find("tpx vincular"), std::string::npos);
}

// "--pdf F --json": the PDF is written and the values are printed.
TEST(LineaComandos, PdfYJsonALaVez) {
    prueba::CarpetaTemporal tmp;
    // The demo fills the folder with the data the coupon is made from, so the test stops here if
    // that fails.
    ASSERT_EQ(prueba::EjecutoTpx({"demo", "--carpeta", tmp.Texto()}).Codigo, 0);
    const auto pdf = tmp.Ruta() / "cupon.pdf";
    const prueba::Salida s = prueba::EjecutoTpx({"cupon", "--carpeta", tmp.Texto(), "--ley", "4798", "--presentacion",
                                                 "100101", "--cuota", "2", "--pdf", pdf.string(), "--json"});
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_TRUE(fs::is_regular_file(pdf));
    // The JSON must open standard output, with no report line ahead of it, even though a PDF was
    // written too.
    EXPECT_EQ(s.Estandar.rfind("{\"formulas\":[", 0), 0u) << s.Estandar;
}
