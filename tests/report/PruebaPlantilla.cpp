/*
 * Feeds report templates to the loader and checks what it refuses and in what words, then checks
 * the drawer's overflow error, the size floor of the PDF417 box and the delivered template. A
 * refusal test writes one JSON text into a temporary folder, builds a PlantillaInforme from that
 * path and inspects the ErrorTpx it throws; a normal return is the failure. ConElemento and
 * ConPagina wrap a fragment in an otherwise complete document, so that a case differs mainly in
 * the value under test. The expected Spanish wording is itself under test: rewording a loader
 * message means changing its case here.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <fstream>
#include <set>

#include "codes/SimboloPDF417.h"
#include "common/Error.h"
#include "report/DibujoCupon.h"
#include "report/PlantillaInforme.h"
#include "soporte/Soporte.h"

namespace {

// One template the loader must refuse. The suite below runs its test body once for each of these,
// so a new fault needs only another entry in the table.
struct CasoPlantilla {
    const char* Nombre;
    // Presence decides, not length: an optional that holds "" would still create a file, an empty
    // one, and so test something other than a missing template.
    std::optional<std::string> Json;  // no file at all when empty
    std::string Esperado;             // a piece of the message besides the file's name
};

// Pastes the text unchecked between the brackets of "elementos", so it may hold several objects if
// the caller writes the commas between them. The page is fixed at 210 x 297 mm, and the cases that
// leave the page count on it: x 180 plus width 50 reaches 230, past 210.
std::string ConElemento(const std::string& elemento) {
    return R"({"pagina": {"ancho": 210, "alto": 297}, "elementos": [)" + elemento + "]}";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const CasoPlantilla& c, std::ostream* os) { *os << c.Nombre; }

class PlantillaMala : public ::testing::TestWithParam<CasoPlantilla> {};

TEST_P(PlantillaMala, FallaNombrandoArchivoYCausa) {
    prueba::CarpetaTemporal tmp;
    // The path is built but nothing is created yet; the case without JSON relies on the new folder
    // having no file of this name.
    const auto archivo = tmp.Ruta() / "SI404Tpx.json";
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before the loader opens it. A named stream still open at that point could leave the
    // loader reading a partial text.
    if (GetParam().Json) std::ofstream(archivo) << *GetParam().Json;
    try {
        tpx::PlantillaInforme plantilla(archivo);
        // Reached only when the constructor returned. FAIL leaves the test body at once, and an
        // exception of another type passes the handler below and is reported by GoogleTest as a
        // failure, so just ErrorTpx counts as a proper refusal.
        FAIL() << "aceptó la plantilla";
    } catch (const tpx::ErrorTpx& e) {
        const std::string mensaje = e.what();
        // Looks for the full path, not just the file name, so that the user can tell which copy of
        // the template was read.
        EXPECT_NE(mensaje.find(archivo.string()), std::string::npos) << mensaje;
        EXPECT_NE(mensaje.find(GetParam().Esperado), std::string::npos) << mensaje;
    }
}

// The lambda at the end turns Nombre into the test's name, so names must be unique here and hold
// only letters, digits and underscores. The two oversized-letter cases also pin which fault is
// told: 100000 points is about 35 m against a box 5 mm high, and the message must speak of the
// box, although that size is also outside the 4 to 72 range that other cases expect to be quoted.
INSTANTIATE_TEST_SUITE_P(
    Fallas, PlantillaMala,
    ::testing::Values(
        CasoPlantilla{"NoExiste", std::nullopt, "No se encuentra la plantilla"},
        CasoPlantilla{"JsonRoto", R"({"pagina": {"ancho": 210,)", "no es válida: JSON mal formado"},
        CasoPlantilla{"SinPagina", R"({"elementos": []})", "pagina"},
        CasoPlantilla{"TipoDesconocido",
                      ConElemento(R"({"tipo": "elipse", "x": 1, "y": 1, "ancho": 5, "alto": 5})"),
                      "tipo desconocido \"elipse\""},
        CasoPlantilla{"FormulaDesconocida",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "Total {f:fTotalPagar}"})"),
                      "fórmula desconocida {f:fTotalPagar}"},
        CasoPlantilla{"CampoDesconocido",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "{c:cApellido}"})"),
                      "campo desconocido {c:cApellido}"},
        CasoPlantilla{"MarcaDesconocida",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "{fNom}"})"),
                      "marca desconocida {fNom}"},
        CasoPlantilla{"ClaveConErrata",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "x", "alineacon": "derecha"})"),
                      "clave desconocida \"alineacon\""},
        CasoPlantilla{"FuenteAusente",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "x", "familia": "Fuente Que No Existe"})"),
                      "no está instalada"},
        CasoPlantilla{"FueraDeLaPagina",
                      ConElemento(R"({"tipo": "imagen", "x": 180, "y": 1, "ancho": 50, "alto": 5})"),
                      "sale de la página"},
        // Letters taller than the box can never show; at such sizes the font engine draws nothing.
        CasoPlantilla{"LetraEnorme",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "{f:fCuota}", "puntos": 100000})"),
                      "no cabe en el alto de su recuadro"},
        CasoPlantilla{"DigitosEnormes",
                      ConElemento(R"({"tipo": "code128", "x": 1, "y": 1, "ancho": 150, "alto": 20,
                                      "puntos": 5000})"),
                      "no cabe en el alto de su recuadro"},
        CasoPlantilla{"ModuloAngosto",
                      ConElemento(R"({"tipo": "code128", "x": 1, "y": 1, "ancho": 150, "alto": 20,
                                      "modulo": 0.2})"),
                      "módulo menor que 0.25 mm"}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// Values that would make a coupon unreadable while the load reported success: every number has
// a real range, every key is known, and each message names the file, the element (number and
// kind) or the part of the file, and the key.
struct CasoLimite {
    // Serves both as the printed value and as the suffix of the test's name, so it follows
    // GoogleTest's naming rule: no spaces, hyphens or accents, and no repeats within the table.
    const char* Nombre;
    std::string Json;
    // Each piece is searched for separately, so their order in the message is not checked.
    // Splitting lets a case skip wording it does not care about.
    std::vector<std::string> Esperado;  // pieces of the message besides the file's name
};

void PrintTo(const CasoLimite& c, std::ostream* os) { *os << c.Nombre; }

// The first argument is the whole page object, braces included. The second replaces the default
// rest of the document rather than adding to it, so a caller that passes one must write its own
// "elementos" key, as the font cases do.
std::string ConPagina(const std::string& pagina, const std::string& resto = R"("elementos": [])") {
    return R"({"pagina": )" + pagina + ", " + resto + "}";
}

// A filler element that must itself load without complaint: the eighth-element case puts seven
// copies before the faulty one, and would name element 1 if this were refused. It must also end in
// its closing brace, because a case further down cuts the last character to append one more key,
// and "Bien" must fit its box, because the drawing test draws it.
const std::string Texto8 = R"({"tipo": "texto", "x": 10, "y": 10, "ancho": 50, "alto": 6, "texto": "Bien"})";

class PlantillaFueraDeLimites : public ::testing::TestWithParam<CasoLimite> {};

TEST_P(PlantillaFueraDeLimites, FallaNombrandoArchivoElementoYClave) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "SI404Tpx.json";
    // Writing an empty string still creates the file, so the empty-file case reaches the JSON
    // reader and gets its "línea 1, columna 1" message instead of the one for a missing template.
    std::ofstream(archivo) << GetParam().Json;
    try {
        tpx::PlantillaInforme plantilla(archivo);
        FAIL() << "aceptó la plantilla";
    } catch (const tpx::ErrorTpx& e) {
        const std::string mensaje = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a "begins
        // with" test. It is stricter than the suite above: the message has to open with the path
        // and the word that the template is not valid, with nothing before it.
        EXPECT_EQ(mensaje.rfind("La plantilla " + archivo.string() + " no es válida: ", 0), 0u) << mensaje;
        // The piece is printed with the message because a case may list several and the failure
        // would not otherwise say which one was missing.
        for (const auto& pieza : GetParam().Esperado) EXPECT_NE(mensaje.find(pieza), std::string::npos) << pieza << "\n" << mensaje;
    }
}

// Several expected figures follow from the input. Five coupons of 99 mm make a sheet of 495 mm,
// over the 420 allowed; bars at y 84 and 12 high end at 96, which leaves 3 mm to the edge at 99;
// 308 modules of 0.33 mm need 101.64 mm, more than the box of 80; 1e400 does not fit in a double;
// and 2 << 20 spaces plus "{}" come to 2097154 bytes. Changing an input or a limit means working
// these out again.
INSTANTIATE_TEST_SUITE_P(
    Casos, PlantillaFueraDeLimites,
    ::testing::Values(
        CasoLimite{"LineaDeUnMetro",
                   ConElemento(R"({"tipo": "linea", "x1": 10, "y1": 10, "x2": 100, "y2": 10, "grosor": 1000})"),
                   {"elemento 1 (linea), clave \"grosor\": vale 1000 mm y debe ir de 0.05 a 2 mm"}},
        CasoLimite{"LineaInvisible",
                   ConElemento(R"({"tipo": "linea", "x1": 10, "y1": 10, "x2": 100, "y2": 10, "grosor": 0})"),
                   {"elemento 1 (linea), clave \"grosor\""}},
        CasoLimite{"BordeDeCajaEnorme",
                   ConElemento(R"({"tipo": "caja", "x": 10, "y": 10, "ancho": 50, "alto": 20, "grosor": 40})"),
                   {"elemento 1 (caja), clave \"grosor\"", "(0 para una caja sin borde)"}},
        CasoLimite{"GrisFueraDeEscala",
                   ConElemento(R"({"tipo": "caja", "x": 10, "y": 10, "ancho": 50, "alto": 20, "gris": 2})"),
                   {"elemento 1 (caja), clave \"gris\": vale 2 y debe ir de 0 (negro) a 1 (blanco)"}},
        CasoLimite{"Pdf417Invisible",
                   ConElemento(R"({"tipo": "imagen", "x": 10, "y": 10, "ancho": 0.01, "alto": 0.01})"),
                   {"elemento 1 (imagen), clave \"ancho\"", "al menos 44.45 mm (175 módulos de 0.254 mm)"}},
        CasoLimite{"Pdf417Bajo",
                   ConElemento(R"({"tipo": "imagen", "x": 10, "y": 10, "ancho": 120, "alto": 15})"),
                   {"elemento 1 (imagen), clave \"alto\"", "al menos 17.78 mm (70 módulos de 0.254 mm)"}},
        CasoLimite{"LetraMicroscopica",
                   ConElemento(R"({"tipo": "texto", "x": 10, "y": 10, "ancho": 50, "alto": 6, "texto": "x", "puntos": 1e-6})"),
                   {"elemento 1 (texto), clave \"puntos\": vale 1e-06 puntos y debe ir de 4 a 72 puntos"}},
        CasoLimite{"LetraGiganteEnRecuadroGigante",
                   ConElemento(R"({"tipo": "texto", "x": 10, "y": 10, "ancho": 190, "alto": 200, "texto": "x", "puntos": 500})"),
                   {"elemento 1 (texto), clave \"puntos\"", "de 4 a 72 puntos"}},
        CasoLimite{"FuenteDeUnPunto", ConPagina(R"({"ancho": 210, "alto": 297})", R"("fuente": {"puntos": 1}, "elementos": [])"),
                   {"fuente, clave \"puntos\"", "de 4 a 72 puntos"}},
        CasoLimite{"FuenteSinNumero", ConPagina(R"({"ancho": 210, "alto": 297})", R"("fuente": {"puntos": "9"}, "elementos": [])"),
                   {"fuente, clave \"puntos\": no es un número"}},
        CasoLimite{"FuenteConClaveDesconocida",
                   ConPagina(R"({"ancho": 210, "alto": 297})", R"("fuente": {"familia": "DejaVu Sans", "tamano": 9}, "elementos": [])"),
                   {"fuente: tiene la clave desconocida \"tamano\""}},
        CasoLimite{"PaginaDeUnKilometro", ConPagina(R"({"ancho": 210, "alto": 1e6})"),
                   {"página, clave \"alto\": vale 1e+06 mm y debe ir de 50 a 420 mm"}},
        CasoLimite{"PaginaMayorQueA3", ConPagina(R"({"ancho": 420, "alto": 297})"),
                   {"página, clave \"ancho\": vale 420 mm y debe ir de 50 a 297 mm"}},
        CasoLimite{"PaginaDiminuta", ConPagina(R"({"ancho": 210, "alto": 0.5})"), {"página, clave \"alto\""}},
        CasoLimite{"CeroCuponesPorHoja", ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": 0})"),
                   {"página, clave \"porHoja\": vale 0 y debe ser un número entero de cupones, 1 o más"}},
        CasoLimite{"MedioCuponPorHoja", ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": 2.5})"),
                   {"página, clave \"porHoja\": vale 2.5 y debe ser"}},
        CasoLimite{"CuponesPorHojaSinNumero", ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": "3"})"),
                   {"página, clave \"porHoja\": no es un número"}},
        CasoLimite{"HojaMasAltaQueA3", ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": 5})"),
                   {"página, clave \"porHoja\": pone 5 cupones de 99 mm en una hoja de 495 mm de alto, y una hoja no pasa de 420 mm"}},
        // On a sheet of three nothing goes within 5 mm of the paper's edge (a cut line on the coupon's
        // lower edge is fine: it lies between coupons or is not drawn).
        CasoLimite{"CajaJuntoAlCostadoDeLaHoja",
                   ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": 3})",
                             R"("elementos": [{"tipo": "linea", "x1": 6, "y1": 99, "x2": 204, "y2": 99, "trazo": "cortado"},
                                              {"tipo": "caja", "x": 3, "y": 10, "ancho": 50, "alto": 20}])"),
                   {"elemento 2 (caja): queda a 2.85 mm del borde de la hoja, y en una hoja de 3 cupones todo va a 5 mm o más del borde"}},
        CasoLimite{"BarrasAlPieDeLaHoja",
                   ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": 3})",
                             R"("elementos": [{"tipo": "code128", "x": 6, "y": 84, "ancho": 108, "alto": 12}])"),
                   {"elemento 1 (code128): queda a 3 mm del borde de la hoja"}},
        CasoLimite{"CorteDeLadoALado",
                   ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": 3})",
                             R"("elementos": [{"tipo": "linea", "x1": 0, "y1": 99, "x2": 210, "y2": 99, "trazo": "cortado"}])"),
                   {"elemento 1 (linea): queda a 0 mm del borde de la hoja"}},
        CasoLimite{"MillonesDeCuponesPorHoja", ConPagina(R"({"ancho": 210, "alto": 99, "porHoja": 1e300})"),
                   {"página, clave \"porHoja\"", "una hoja no pasa de 420 mm"}},
        CasoLimite{"TrazoDesconocido",
                   ConElemento(R"({"tipo": "linea", "x1": 10, "y1": 10, "x2": 100, "y2": 10, "trazo": "punteado"})"),
                   {"elemento 1 (linea), clave \"trazo\": es el trazo desconocido \"punteado\" (continuo o cortado)"}},
        CasoLimite{"TrazoEnUnaCaja",
                   ConElemento(R"({"tipo": "caja", "x": 10, "y": 10, "ancho": 50, "alto": 20, "trazo": "cortado"})"),
                   {"elemento 1 (caja): tiene la clave desconocida \"trazo\""}},
        CasoLimite{"PaginaConClaveDesconocida", ConPagina(R"({"ancho": 210, "alto": 297, "margen": 5})"),
                   {"página: tiene la clave desconocida \"margen\""}},
        CasoLimite{"RaizConClaveDesconocida", ConPagina(R"({"ancho": 210, "alto": 297})", R"("elementos": [], "colores": 1)"),
                   {"raíz del documento: tiene la clave desconocida \"colores\""}},
        CasoLimite{"ModuloDeBarrasEnorme",
                   ConElemento(R"({"tipo": "code128", "x": 1, "y": 1, "ancho": 200, "alto": 20, "modulo": 2})"),
                   {"elemento 1 (code128), clave \"modulo\": es un módulo mayor que 1 mm"}},
        CasoLimite{"BarrasSinLugar",
                   ConElemento(R"({"tipo": "code128", "x": 1, "y": 1, "ancho": 80, "alto": 20})"),
                   {"elemento 1 (code128), clave \"ancho\"", "308 módulos de 0.33 mm con sus zonas quietas"}},
        CasoLimite{"BarrasMuyBajas",
                   ConElemento(R"({"tipo": "code128", "x": 1, "y": 1, "ancho": 150, "alto": 8})"),
                   {"elemento 1 (code128), clave \"alto\"", "barras de menos de 6.35 mm"}},
        CasoLimite{"RecuadroNegativo",
                   ConElemento(R"({"tipo": "caja", "x": 10, "y": 10, "ancho": -5, "alto": 20})"),
                   {"elemento 1 (caja), clave \"ancho\": vale -5 mm y debe ser positivo"}},
        CasoLimite{"LineaFueraDeLaPagina",
                   ConElemento(R"({"tipo": "linea", "x1": 10, "y1": 10, "x2": 300, "y2": 10})"),
                   {"elemento 1 (linea), clave \"x2\": sale de la página"}},
        CasoLimite{"CajaArribaDeLaPagina",
                   ConElemento(R"({"tipo": "caja", "x": 10, "y": -3, "ancho": 5, "alto": 5})"),
                   {"elemento 1 (caja), clave \"y\": sale de la página por arriba"}},
        CasoLimite{"TipoQueNoEsTexto", ConElemento(R"({"tipo": 5, "x": 1})"), {"elemento 1, clave \"tipo\""}},
        CasoLimite{"ClaveDeOtroTipo",
                   ConElemento(R"({"tipo": "linea", "x1": 10, "y1": 10, "x2": 100, "y2": 10, "gris": 0.5})"),
                   {"elemento 1 (linea): tiene la clave desconocida \"gris\"", "admite"}},
        // The element's number counts from 1 over the whole list.
        CasoLimite{"OctavoElemento",
                   ConElemento(Texto8 + "," + Texto8 + "," + Texto8 + "," + Texto8 + "," + Texto8 + "," + Texto8 + "," +
                               Texto8 + R"(, {"tipo": "texto", "x": 10, "y": 10, "ancho": 50, "alto": 6, "texto": "x", "puntos": 0})"),
                   {"elemento 8 (texto), clave \"puntos\""}},
        CasoLimite{"NumeroDesbordado", "{\n  \"pagina\": {\"ancho\": 1e400, \"alto\": 297},\n  \"elementos\": []\n}",
                   {"JSON mal formado en la línea 2, columna", "(hay un número que no es válido)"}},
        CasoLimite{"ArchivoVacio", "", {"JSON mal formado en la línea 1, columna 1 ("}},
        CasoLimite{"FaltanDosPuntos", "{\n  \"pagina\": {\"ancho\" 210, \"alto\": 297},\n  \"elementos\": []\n}",
                   {"JSON mal formado en la línea 2, columna ", "(falta \":\" después de un nombre)"}},
        CasoLimite{"DemasiadosElementos", [] {
                       // Starts with one element already in the list, so the loop's
                       // ElementosMaximos additions end one past the limit: 1 + 1000 = 1001.
                       std::string l = Texto8;
                       // The count follows the constant but the expected message has 1001 and 1000
                       // written out, so a new limit needs both texts changed too.
                       for (int i = 0; i < tpx::LimitesPlantilla::ElementosMaximos; ++i) l += "," + Texto8;
                       return ConElemento(l);
                   }(),
                   {"tiene 1001 elementos y una plantilla no pasa de 1000"}},
        CasoLimite{"ArchivoEnorme", std::string(2 << 20, ' ') + "{}", {"ocupa 2097154 bytes", "(1 MB)"}}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// "Ñ" takes two bytes in UTF-8, so a run of n letters is 2n bytes long. That tells a cut made by
// characters from one made by bytes: a 60-byte cut would show just 30 letters. Zero or a negative
// count gives an empty string.
std::string Enies(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "Ñ";
    return s;
}

// However long the template's text, a message quotes at most 60 characters of it.
struct CasoCita {
    const char* Nombre;
    // The runs of 300000 letters used here weigh about 600000 bytes, long enough to swamp a
    // message yet under the loader's 1 MB limit. Much longer runs would be refused for the file's
    // size and never reach the code that quotes.
    std::string Json;
};

void PrintTo(const CasoCita& c, std::ostream* os) { *os << c.Nombre; }

class CitaAcotada : public ::testing::TestWithParam<CasoCita> {};

TEST_P(CitaAcotada, NingunMensajeCitaMasDe60Caracteres) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "SI404Tpx.json";
    std::ofstream(archivo) << GetParam().Json;
    try {
        tpx::PlantillaInforme plantilla(archivo);
        FAIL() << "aceptó la plantilla";
    } catch (const tpx::ErrorTpx& e) {
        const std::string mensaje = e.what();
        // Size counts bytes and the path varies with the temporary folder, so the bound is
        // relative to it. A full quote of 60 "Ñ" takes 120 bytes plus 3 for the ellipsis, which
        // leaves some 277 for the wording around it.
        EXPECT_LT(mensaje.size(), archivo.string().size() + 400) << mensaje;
        // The template's text is a long run of "Ñ": some of it shows, cut before the 61st, and an ellipsis.
        EXPECT_NE(mensaje.find(Enies(50)), std::string::npos) << mensaje;
        EXPECT_NE(mensaje.find("…"), std::string::npos) << mensaje;
        // Together with the search for 50 above, this accepts a longest run of 50 to 60 letters.
        // The slack matters where other characters share the quote, such as the "{f:" before an
        // unknown formula.
        EXPECT_EQ(mensaje.find(Enies(61)), std::string::npos) << mensaje;
    }
}

// Each case puts the long run in a different spot the loader quotes: an element's key, its type, a
// formula, a font family, an alignment and a key of the root. The first drops the closing brace of
// Texto8, appends the key and closes the object again, so the JSON stays well formed and the
// unknown key is the fault that gets reported.
INSTANTIATE_TEST_SUITE_P(
    Casos, CitaAcotada,
    ::testing::Values(
        CasoCita{"ClaveDesconocida", ConElemento(Texto8.substr(0, Texto8.size() - 1) + ", \"" + Enies(300000) + "\": 1}")},
        CasoCita{"TipoDesconocido", ConElemento("{\"tipo\": \"" + Enies(300000) + "\"}")},
        CasoCita{"FormulaDesconocida", ConElemento(R"({"tipo": "texto", "x": 10, "y": 10, "ancho": 50, "alto": 6, "texto": "{f:)" +
                                                   Enies(300000) + "}\"}")},
        CasoCita{"FuenteDesconocida", ConElemento(R"({"tipo": "texto", "x": 10, "y": 10, "ancho": 50, "alto": 6, "texto": "x", "familia": ")" +
                                                  Enies(300000) + "\"}")},
        CasoCita{"AlineacionDesconocida", ConElemento(R"({"tipo": "texto", "x": 10, "y": 10, "ancho": 50, "alto": 6, "texto": "x", "alineacion": ")" +
                                                      Enies(300000) + "\"}")},
        CasoCita{"ClaveDeLaRaiz", R"({"pagina": {"ancho": 210, "alto": 297}, "elementos": [], ")" + Enies(300000) + "\": 0}"}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// Pins the boundary from both sides: 60 letters come back untouched, while 61 lose the last one
// and gain an ellipsis. The letters are two bytes each, so the limit is proved to count
// characters.
TEST(Cita, CortaEnLetrasYMuestraLosControles) {
    EXPECT_EQ(tpx::Cita("corto"), "corto");
    EXPECT_EQ(tpx::Cita(Enies(60)), Enies(60));
    EXPECT_EQ(tpx::Cita(Enies(61)), Enies(60) + "…");
    // A newline and the delete character, 0x7f, each turn into one "?", so a quoted text cannot
    // break the message's line and its length in characters does not change.
    EXPECT_EQ(tpx::Cita("a\nb\x7f"), "a?b?");
}

// The drawer's "does not fit" message names the element and quotes at most 60 characters.
TEST(TextoQueNoCabe, NombraElElementoYCitaPoco) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "SI404Tpx.json";
    // Two elements that fit come first, so the faulty one must be reported as number 3; a count
    // from zero or a fixed number would show.
    std::ofstream(archivo) << ConElemento(Texto8 + "," + Texto8 +
                                          R"(, {"tipo": "texto", "x": 10, "y": 30, "ancho": 50, "alto": 6, "texto": "{f:fNom}"})");
    // Built outside the try on purpose: the template is valid and must load, since the length of a
    // formula's value is unknown until there is data. An error thrown here fails the test instead
    // of being taken for the drawer's.
    const tpx::PlantillaInforme plantilla(archivo);
    tpx::DatosInforme datos;
    // The slot receives a whole formula text, the name and then the value between single quotes.
    // The 5000 letters cannot fit in a box 50 mm wide.
    datos.Ranuras[22] = "fNom='" + Enies(5000) + "'";
    // The image's pixels are never set or looked at; it only gives the painter a surface. It is
    // declared before the painter so that it outlives it, as QPainter requires of its device.
    QImage hoja(300, 300, QImage::Format_RGB32);
    QPainter pintor(&hoja);
    try {
        tpx::DibujoCupon(pintor, plantilla, datos);
        FAIL() << "dibujó un texto que no cabe";
    } catch (const tpx::ErrorTpx& e) {
        const std::string mensaje = e.what();
        EXPECT_NE(mensaje.find("El texto \"" + Enies(60) + "…\" del elemento 3 (texto) no cabe en su recuadro"),
                  std::string::npos)
            << mensaje;
        // The value alone weighs 10000 bytes, so this bound fails if it is quoted whole anywhere
        // in the message, not just in the part matched above.
        EXPECT_LT(mensaje.size(), 250u);
    }
}

// The PDF417 box's floor holds the coupon's biggest symbol: 175 modules across (6 data
// columns) and at most 70 down, 3 pixels a module, whatever the name and amounts.
TEST(LimitePdf417, CubreElSimboloMasGrandeDelCupon) {
    prueba::CarpetaTemporal tmp;
    // Adjacent literals join into one string of 34 digits. With a name of 30 characters and the
    // 165 digits added in the loop, a block comes to 229 characters, or 230 when the extra "1" is
    // present.
    const std::string cabeza = "404" "20123456789" "2024" "01" "100101" "20240310";
    // Names of 30 characters (UTF-8): plain letters, all "Ñ", punctuation, letters and digits mixed.
    const std::vector<std::string> nombres = {"PEREZ JUAN" + std::string(20, ' '), Enies(30),
                                              "D'ALESSANDRO, O'BRIEN & CIA. S", "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5",
                                              ".,;:-!?'\"()*+/<>=@#$%&[]{}~|^`"};
    for (const auto& nombre : nombres)
        for (const char* cuota : {"", "1"}) {
            std::string bloque = cabeza + cuota + nombre;
            // Each pass adds eleven digits, ten fixed ones and the last digit of the counter, so
            // fifteen passes add 165.
            for (int i = 0; i < 15; ++i) bloque += "9876543210" + std::to_string(i % 10);
            tpx::SimboloPDF417 simbolo;
            ASSERT_TRUE(simbolo.CodificoPDF417(bloque));
            QImage imagen;
            // The call both writes the file and returns its bytes, and the check below decodes the
            // returned ones. The rounds share one file name, each picture taking the place of the
            // one before.
            const auto bytes = simbolo.GeneroImagenPDF417(tmp.Ruta() / "mancha.bmp");
            // Has to stop the test: an image that failed to load has width and height 0, and the
            // upper bound on the height would then pass for nothing.
            ASSERT_TRUE(imagen.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"));
            const int ppm = tpx::SimboloPDF417::PixelesPorModulo;
            // The width must match exactly, 175 x 3 = 525 pixels, since the number of columns does
            // not depend on the text. The height does vary with it, so that one is held only to a
            // ceiling of 70 x 3 = 210.
            EXPECT_EQ(imagen.width(), tpx::LimitesPlantilla::ModulosPdf417Ancho * ppm) << nombre;
            EXPECT_LE(imagen.height(), tpx::LimitesPlantilla::ModulosPdf417Alto * ppm) << nombre;
        }
    // The floor is that symbol at 0.254 mm a module, 3 dots at 300 dpi.
    EXPECT_DOUBLE_EQ(tpx::LimitesPlantilla::AnchoPdf417MinimoMm, 175 * 0.254);
    EXPECT_NEAR(tpx::LimitesPlantilla::ModuloPdf417MinimoMm * 300 / 25.4, 3.0, 1e-9);
}

// The delivered template must show every value the coupon carries.
TEST(PlantillaCupon, MuestraCadaFormulaYLosDosCodigos) {
    const tpx::PlantillaInforme plantilla(prueba::Fuentes() / "plantillas" / "SI404Tpx.json");
    EXPECT_DOUBLE_EQ(plantilla.AnchoMm(), 210);
    EXPECT_DOUBLE_EQ(plantilla.AltoMm(), 297);
    // A set, because a formula may appear in several elements and what matters is whether it
    // appears at all.
    std::set<std::string> usadas;
    int barras = 0, imagenes = 0;
    for (const auto& e : plantilla.Elementos()) {
        for (const auto& p : e.Piezas)
            if (p.Tipo == tpx::PiezaTexto::Clase::Formula) usadas.insert(p.Texto);
        // The comparison adds 1 or 0, so this counts the Code 128 elements bound to field "c1";
        // one bound to another field does not count. The picture is counted the same way on the
        // next line.
        barras += e.Tipo == tpx::ElementoInforme::Clase::Code128 && e.Campo == "c1";
        imagenes += e.Tipo == tpx::ElementoInforme::Clase::Imagen && e.Campo == "mancha";
    }
    // Walks the program's own list of formulas, so a formula added there makes this fail until the
    // delivered template shows it.
    for (const auto& f : tpx::FormulasCupon()) {
        if (f == "fPago") continue;  // always empty: the template need not show it
        EXPECT_TRUE(usadas.count(f)) << "la plantilla no muestra " << f;
    }
    // Exactly one, so a repeated barcode fails the test as surely as a missing one.
    EXPECT_EQ(barras, 1);
    EXPECT_EQ(imagenes, 1);
}

}  // namespace
