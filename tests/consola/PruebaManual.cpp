// The manual page and the README's usage block against the command table: every command with
// all its options (and none it does not take) in the synopsis and in the usage block, every option
// described, every exit code listed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "consola/LineaComandos.h"
#include "consola/Ordenes.h"
#include "ley/PerfilLey.h"
#include "soporte/LeyesPrueba.h"

namespace {

const std::string Fuentes = TPX_FUENTES;

std::vector<std::string> Lineas(const std::string& archivo) {
    std::ifstream f(Fuentes + "/" + archivo);
    EXPECT_TRUE(f) << archivo;
    std::vector<std::string> lineas;
    for (std::string l; std::getline(f, l);) lineas.push_back(l);
    return lineas;
}

std::vector<std::string> Palabras(const std::string& texto) {
    std::istringstream in(texto);
    std::vector<std::string> p;
    for (std::string w; in >> w;) p.push_back(w);
    return p;
}

// The text a roff line shows: font macros dropped (alternating ones join their arguments),
// "\-" as "-", quoted arguments unquoted.
std::string TextoRoff(const std::string& linea) {
    std::string l;
    for (std::size_t i = 0; i < linea.size(); ++i) {
        if (linea.compare(i, 2, "\\-") == 0) {
            l += '-';
            ++i;
        } else {
            l += linea[i];
        }
    }
    if (l.empty() || l[0] != '.') return l;
    const auto espacio = l.find(' ');
    const std::string macro = l.substr(1, espacio == std::string::npos ? std::string::npos : espacio - 1);
    if (espacio == std::string::npos) return "";
    std::vector<std::string> args;
    const std::string resto = l.substr(espacio + 1);
    for (std::size_t i = 0; i < resto.size();) {
        if (resto[i] == ' ') {
            ++i;
        } else if (resto[i] == '"') {
            const auto fin = resto.find('"', i + 1);
            args.push_back(resto.substr(i + 1, fin == std::string::npos ? std::string::npos : fin - i - 1));
            i = fin == std::string::npos ? resto.size() : fin + 1;
        } else {
            const auto fin = resto.find(' ', i);
            args.push_back(resto.substr(i, fin == std::string::npos ? std::string::npos : fin - i));
            i = fin == std::string::npos ? resto.size() : fin;
        }
    }
    const std::string sep = macro.size() == 2 ? "" : " ";  // .BR, .RB, .IR ... alternate fonts
    std::string t;
    for (std::size_t k = 0; k < args.size(); ++k) t += (k ? sep : "") + args[k];
    return t;
}

// The options named in a usage line ("[--pdf" and "(--pdf" count), without "--".
std::set<std::string> OpcionesNombradas(const std::string& uso) {
    std::set<std::string> nombres;
    for (std::string w : Palabras(uso)) {
        while (!w.empty() && (w[0] == '[' || w[0] == '(')) w.erase(0, 1);
        if (w.rfind("--", 0) != 0) continue;
        w.erase(0, 2);
        const std::string nombre = w.substr(0, w.find_first_of("])|=,"));
        nombres.insert(nombre == "help" ? "ayuda" : nombre);  // "--help" is read as "--ayuda"
    }
    return nombres;
}

// A usage's command: the word after "tpx" when it is one of the table's, "" for the desktop
// program ("tpx [--carpeta DIR]"), and "-" for a line of the general options ("tpx --version").
std::string OrdenDelUso(const std::string& uso) {
    const auto p = Palabras(uso);
    if (p.size() < 2 || p[0] != "tpx") return "-";
    for (const auto& o : tpx::OrdenesDeclaradas())
        if (!o.Nombre.empty() && p[1] == o.Nombre) return o.Nombre;
    return p[1].rfind("[--", 0) == 0 ? "" : "-";
}

// Each command's usage in the table against the usages found in a document.
void ComparoUsos(const std::vector<std::string>& usos, const std::string& documento) {
    std::map<std::string, std::set<std::string>> encontrados;
    std::set<std::string> generales;
    for (const auto& u : usos) {
        const std::string orden = OrdenDelUso(u);
        if (orden == "-") {
            for (const auto& n : OpcionesNombradas(u)) generales.insert(n);
            continue;
        }
        EXPECT_FALSE(encontrados.count(orden)) << documento << ": la orden \"" << orden << "\" aparece dos veces.";
        encontrados[orden] = OpcionesNombradas(u);
    }
    for (const auto& o : tpx::OrdenesDeclaradas()) {
        SCOPED_TRACE(documento + ": tpx " + o.Nombre);
        ASSERT_TRUE(encontrados.count(o.Nombre)) << "falta la orden";
        const std::set<std::string> tabla(o.Opciones.begin(), o.Opciones.end());
        for (const auto& n : tabla) EXPECT_TRUE(encontrados[o.Nombre].count(n)) << "falta --" << n;
        for (const auto& n : encontrados[o.Nombre]) EXPECT_TRUE(tabla.count(n)) << "sobra --" << n;
        const std::string uso = "tpx " + o.Nombre;
        for (const auto& u : usos)
            if (OrdenDelUso(u) == o.Nombre) {
                std::string palabras = "tpx" + (o.Nombre.empty() ? "" : " " + o.Nombre);
                for (const auto& f : o.Palabras) palabras += " " + f;
                EXPECT_EQ(u.rfind(palabras, 0), 0u) << u;
            }
    }
    for (const auto& n : tpx::OpcionesGenerales()) EXPECT_TRUE(generales.count(n)) << documento << ": falta --" << n;
}

// The lines of a section of the manual page, up to the next one.
std::vector<std::string> Seccion(const std::vector<std::string>& manual, const std::string& nombre) {
    std::vector<std::string> s;
    bool dentro = false;
    for (const auto& l : manual) {
        if (l.rfind(".SH ", 0) == 0) {
            if (dentro) break;
            dentro = l == ".SH " + nombre;
            continue;
        }
        if (dentro) s.push_back(l);
    }
    EXPECT_FALSE(s.empty()) << "tpx.1: falta la sección " << nombre;
    return s;
}

// The tag of each entry: the line after ".TP" (or ".TQ", a tag that shares the entry's text).
std::vector<std::string> Entradas(const std::vector<std::string>& seccion) {
    std::vector<std::string> entradas;
    for (std::size_t i = 0; i < seccion.size(); ++i) {
        if ((seccion[i] != ".TP" && seccion[i] != ".TQ") || i + 1 >= seccion.size()) continue;
        entradas.push_back(TextoRoff(seccion[i + 1]));
    }
    return entradas;
}

}  // namespace

TEST(ManualYReadme, SinopsisConCadaOrdenYSusOpciones) {
    std::vector<std::string> usos{""};
    for (const auto& l : Seccion(Lineas("paquete/tpx.1"), "SINOPSIS")) {
        if (l == ".br") {
            usos.emplace_back();
            continue;
        }
        const std::string t = TextoRoff(l);
        if (!t.empty()) usos.back() += (usos.back().empty() ? "" : " ") + t;
    }
    ComparoUsos(usos, "tpx.1");
}

TEST(ManualYReadme, CadaOrdenYCadaOpcionDescritas) {
    const auto manual = Lineas("paquete/tpx.1");
    std::set<std::string> ordenes;
    for (const auto& e : Entradas(Seccion(manual, "ÓRDENES"))) ordenes.insert(e);
    for (const auto& o : tpx::OrdenesDeclaradas()) {
        if (o.Nombre.empty()) continue;
        std::string nombre = o.Nombre;
        for (const auto& f : o.Palabras) nombre += " " + f;
        EXPECT_TRUE(ordenes.count(nombre)) << "tpx.1: la orden \"" << nombre << "\" no está en ÓRDENES";
    }
    std::set<std::string> descritas;
    for (const auto& e : Entradas(Seccion(manual, "OPCIONES")))
        for (const auto& n : OpcionesNombradas(e)) descritas.insert(n);
    const auto generales = tpx::OpcionesGenerales();
    std::set<std::string> tabla(generales.begin(), generales.end());
    for (const auto& o : tpx::OrdenesDeclaradas()) tabla.insert(o.Opciones.begin(), o.Opciones.end());
    for (const auto& n : tabla) EXPECT_TRUE(descritas.count(n)) << "tpx.1: la opción --" << n << " no está en OPCIONES";
    for (const auto& n : descritas) EXPECT_TRUE(tabla.count(n)) << "tpx.1: OPCIONES describe --" << n << ", que no existe";
}

TEST(ManualYReadme, CodigosDeSalida) {
    std::set<std::string> codigos;
    for (const auto& e : Entradas(Seccion(Lineas("paquete/tpx.1"), "ESTADO DE SALIDA"))) codigos.insert(e);
    std::set<std::string> esperados;
    for (int c : {tpx::SalidaHecha, tpx::SalidaUso, tpx::SalidaRechazo, tpx::SalidaFalla, tpx::SalidaInterrumpida,
                  tpx::SalidaFueraDeRegistro})
        esperados.insert(std::to_string(c));
    EXPECT_EQ(codigos, esperados);
    // The usage text lists the same codes.
    const std::string ayuda = tpx::TextoAyuda();
    for (const auto& c : esperados) EXPECT_NE(ayuda.find(" " + c + " "), std::string::npos) << c;
}

// The values of --ley come from the law list: "4798|4884" where a usage lists them (README, the
// manual, the program's usage text), "4798 o 4884" in the manual's description of the option. A
// new law is one more in all of them.
TEST(ManualYReadme, ValoresDeLeyDeLaListaDeLeyes) {
    ASSERT_FALSE(tpx::PerfilLey::Leyes().empty());
    const std::string barras = prueba::LeyesConBarras(), palabras = prueba::LeyesEnPalabras();
    int listas = 0;
    auto reviso = [&](const std::string& documento, const std::string& linea) {
        const auto p = Palabras(linea);
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            if (p[i] != "--ley" && p[i] != "[--ley") continue;
            std::string valor = p[i + 1];
            while (!valor.empty() && (valor.back() == ']' || valor.back() == ')')) valor.pop_back();
            if (valor.find('|') == std::string::npos) continue;  // a placeholder ("L")
            ++listas;
            EXPECT_EQ(valor, barras) << documento << ": " << linea;
        }
    };
    for (const auto& l : Lineas("README.md")) reviso("README.md", l);
    const auto manual = Lineas("paquete/tpx.1");
    for (const auto& l : manual) reviso("tpx.1", TextoRoff(l));
    // The program's own usage text, too.
    std::istringstream ayuda(tpx::TextoAyuda());
    for (std::string l; std::getline(ayuda, l);) reviso("tpx --ayuda", l);
    EXPECT_GT(listas, 0) << "ninguna lista de leyes en los usos";

    const auto opciones = Seccion(manual, "OPCIONES");
    bool descrita = false;
    for (std::size_t i = 0; i + 2 < opciones.size(); ++i) {
        if (opciones[i] != ".TP" || TextoRoff(opciones[i + 1]).rfind("--ley ", 0) != 0) continue;
        descrita = true;
        EXPECT_NE(TextoRoff(opciones[i + 2]).find("La ley del plan: " + palabras + "."), std::string::npos)
            << "tpx.1: " << opciones[i + 2];
    }
    EXPECT_TRUE(descrita) << "tpx.1: --ley no está en OPCIONES";
}

TEST(ManualYReadme, BloqueDeUsoDelReadme) {
    // The indented block of the "Uso" section: a line that starts with "tpx" begins a usage, a
    // deeper one continues it; the text after a wide gap describes it.
    std::vector<std::string> usos;
    bool enUso = false, enBloque = false;
    for (const auto& l : Lineas("README.md")) {
        if (l.rfind("## ", 0) == 0) enUso = l == "## Uso";
        if (!enUso) continue;
        if (l.rfind("    ", 0) != 0) {
            if (enBloque && !l.empty()) break;
            continue;
        }
        enBloque = true;
        const auto inicio = l.find_first_not_of(' ');
        if (inicio == std::string::npos) continue;
        std::string uso = l.substr(inicio);
        // A description runs on under its usage at the description's column: never an option.
        if (uso.rfind("tpx --ayuda", 0) != 0) uso.resize(std::min(uso.size(), uso.find("   ")));
        if (inicio > 4 && !usos.empty())
            usos.back() += " " + uso;
        else
            usos.push_back(uso);
    }
    ASSERT_FALSE(usos.empty()) << "README.md: falta el bloque de uso";
    ComparoUsos(usos, "README.md");
}

// The table declares the commands and the handlers answer them: a command on one side only would
// be read and then refused as a usage mistake, or never be read at all.
TEST(TablaDeOrdenes, CadaOrdenDeclaradaTieneQuienLaAtienda) {
    std::set<std::string> declaradas;
    for (const auto& o : tpx::OrdenesDeclaradas())
        if (!o.Nombre.empty()) declaradas.insert(o.Nombre);
    const auto lista = tpx::OrdenesAtendidas();
    const std::set<std::string> atendidas(lista.begin(), lista.end());
    EXPECT_EQ(atendidas.size(), lista.size()) << "una orden atendida dos veces";
    EXPECT_EQ(declaradas, atendidas);
}
