/*
 * Answers the commands that need no window: the arguments are read into words and options, and one
 * function per command does the work and returns the exit code. The commands that load or link a
 * law's folder first call AbroBase, which fills the shared MdlMain::BaseDatos, and then run
 * CargoCamino with MdlMain::RutaActual before anything that depends on the folder. Helpers report
 * problems by throwing; each command catches them itself and prints the text to stderr, while
 * results go to stdout.
 */
#include "app/LineaComandos.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/Demo.h"
#include "app/MdlMain.h"
#include "app/PlantillaVerificada.h"
#include "common/Error.h"
#include "common/ModUtiles.h"
#include "common/Nombres.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "report/DibujoCupon.h"
#include "report/PlantillaInforme.h"

namespace tpx {
namespace {

// For a request that was understood but turned down; SalidaFalla is for one stopped by an
// exception. ComandoPlantilla uses neither and answers only 0 or 1.
constexpr int SalidaRechazo = 2;
constexpr int SalidaFalla = 3;

const char* const MensajeRutaIncorrecta =
    "La Ruta Especificada NO ES CORRECTA, Ingrese y haga click en el Botón VINCULAR";

// Only digits pass, so a sign, a blank or an absent option (read as "") is refused. The limit of
// nine characters keeps std::stoll from overflowing: "007" gives 7, "999999999" passes and
// "1000000000" is refused.
std::int64_t NumeroOpcion(const LineaComandos& l, const std::string& opcion) {
    std::string t = l.Valor(opcion);
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
        throw ErrorTpx("La opción --" + opcion + " debe ser un número de dígitos.");
    return std::stoll(t);
}

// The text is compared exactly, so "04798" is refused just like a missing option.
const PerfilLey& PerfilOpcion(const LineaComandos& l) {
    std::string t = l.Valor("ley");
    const PerfilLey* p = t == "4798" ? &PerfilLey::Ley4798() : t == "4884" ? &PerfilLey::Ley4884() : nullptr;
    if (!p) throw ErrorTpx("La opción --ley debe ser 4798 o 4884.");
    return *p;
}

// Must run before MdlMain::BaseDatos is dereferenced. An opening failure is rethrown as ErrorTpx
// with the engine's number ahead of its cause, so the command's catch prints both.
void AbroBase() {
    try {
        MdlMain::BaseDatos = BaseDatos::Abrir(ArchivoBaseDatos());
    } catch (const ErrorApertura& e) {
        throw ErrorTpx("Se produjo el error " + std::to_string(e.Numero()) + " al intentar abrir la Base de Datos.\n" +
                       e.what());
    }
}

std::string JsonCupon(const ValoresCupon& v) {
    std::string j = "{\"formulas\":[";
    // An empty slot is written as null instead of being skipped, so each formula keeps its
    // position: "a", empty, "b" gives ["a",null,"b"].
    for (size_t i = 0; i < v.Ranuras.size(); ++i) {
        if (i) j += ",";
        j += v.Ranuras[i] ? TextoJson(*v.Ranuras[i]) : "null";
    }
    j += "],\"lineaPago\":" + TextoJson(v.LineaPago) + ",\"TextoBarra\":" + TextoJson(v.TextoBarra) +
         ",\"DatosPDF417\":" + TextoJson(v.DatosPDF417) + "}";
    return j;
}

}  // namespace

LineaComandos LineaComandos::Leo(int argc, char** argv) {
    LineaComandos l;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            std::string nombre = a.substr(2);
            // A flag must be listed here; otherwise it would take the argument after it as its
            // value. With the list, "--json --cuota 3" gives json "" and cuota "3".
            bool bandera = nombre == "json" || nombre == "imprimir" || nombre == "ayuda";
            // Advancing i consumes the value, so it isn't read again as a word. An option at the
            // end of the line gets "", and a repeated one keeps its last value.
            l.Opciones[nombre] = (!bandera && i + 1 < argc) ? argv[++i] : "";
        } else {
            l.Palabras.push_back(a);
        }
    }
    return l;
}

// A flag and an absent option both give ""; Tiene tells them apart.
std::string LineaComandos::Valor(const std::string& opcion) const {
    auto it = Opciones.find(opcion);
    return it == Opciones.end() ? std::string() : it->second;
}

std::string TextoJson(const std::string& s) {
    std::string r = "\"";
    // The byte must be unsigned: as a negative char, the bytes of a UTF-8 letter such as "ñ" would
    // fall below 0x20 and be escaped as control characters.
    for (unsigned char c : s) {
        if (c == '"') r += "\\\"";
        else if (c == '\\') r += "\\\\";
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            r += buf;
        } else r += static_cast<char>(c);
    }
    return r + "\"";
}

int ComandoCupon(const LineaComandos& l) {
    try {
        const PerfilLey& perfil = PerfilOpcion(l);
        const std::int64_t presentacion = NumeroOpcion(l, "presentacion");
        const std::int64_t cuota = NumeroOpcion(l, "cuota");
        AbroBase();
        BaseDatos& base = *MdlMain::BaseDatos;
        MdlMain::CodigoSistema = "TPX";
        EstadoCarga carga = CargoCamino(base, perfil, MdlMain::RutaActual);
        if (!carga.Correcta)
            throw ErrorTpx(std::string(MensajeRutaIncorrecta) + " (" + TextoVisible(carga.Carpeta, 300) + ")");

        // The numbers are checked by themselves first; the database is consulted only when they
        // pass.
        Rechazo rechazo = ValidoEntrada(presentacion, cuota);
        if (rechazo == Rechazo::Ninguno) rechazo = VerificoCuota(base, perfil, presentacion, cuota);
        if (rechazo != Rechazo::Ninguno) {
            std::cerr << MensajeRechazo(rechazo) << "\n";
            return SalidaRechazo;
        }

        const bool imprimir = l.Tiene("imprimir");
        const bool pdf = l.Tiene("pdf");
        // Stays empty when only JSON is wanted, so that use needs no template file. The
        // dereferences below happen only under pdf or imprimir.
        std::optional<PlantillaInforme> plantilla;
        if (pdf || imprimir) {
            plantilla.emplace(ArchivoPlantilla());
            ExijoPlantillaVerificada(*plantilla);  // a code that would not scan never prints
        }
        // As in the window: a print that cannot reach paper stores nothing.
        if (imprimir && !pdf) ImpresoraPredeterminada();
        // The PDF's destination too: one that cannot be written is told before anything is stored.
        std::optional<ArchivoNuevo> salidaPdf;
        if (pdf) salidaPdf.emplace(l.Valor("pdf"));

        ValoresCupon valores;
        SolicitudCupon s{base, perfil, presentacion, cuota, MdlMain::CarpetaPrograma, true, Fecha::Hoy(), {}};
        s.AvisoFallaCodificacion = [] { std::cerr << "Falla\n"; };
        std::vector<DatosInforme> paginas;
        // Each page is either kept for the PDF or printed at once. When both options are given the
        // PDF wins and nothing goes to the printer, which is why the printer check above is
        // skipped too.
        Consulta(s, valores, imprimir ? "I" : "P", [&](const DatosInforme& d) {
            if (pdf) paginas.push_back(d);
            else if (imprimir) ImprimoCupon(*plantilla, d);
        });
        // Runs after Consulta has returned, so the file receives all the pages in one call and an
        // exception in Consulta leaves this step undone.
        if (pdf) GeneroPdf(*salidaPdf, *plantilla, paginas);
        // JSON is the default output; with a PDF or a print it appears only if --json asks for it.
        if (l.Tiene("json") || !(pdf || imprimir)) std::cout << JsonCupon(valores) << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return SalidaFalla;
    }
}

int ComandoPlantilla(const LineaComandos& l) {
    // Palabras[0] is the command itself, and the size is tested first so that Palabras[1] exists.
    if (l.Palabras.size() < 2 || l.Palabras.size() > 3 || l.Palabras[1] != "verificar") {
        std::cerr << "Uso: tpx plantilla verificar [ARCHIVO] [--carpeta DIR]\n";
        return 1;
    }
    try {
        // A named file is resolved against the current directory.
        const std::filesystem::path archivo =
            l.Palabras.size() == 3 ? std::filesystem::absolute(l.Palabras[2]) : ArchivoPlantilla();
        const VerificacionPlantilla v = VerificoArchivoPlantilla(archivo);
        std::cout << v.Informe();
        return v.Aprobada() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

int ComandoVincular(const LineaComandos& l) {
    try {
        const PerfilLey& perfil = PerfilOpcion(l);
        if (!l.Tiene("ubicacion")) throw ErrorTpx("Falta la opción --ubicacion CARPETA.");
        AbroBase();
        // As in the window, the load step comes first: it adds the law's row when there is none.
        CargoCamino(*MdlMain::BaseDatos, perfil, MdlMain::RutaActual);
        std::string texto = l.Valor("ubicacion");
        if (!VinculoCarpeta(*MdlMain::BaseDatos, perfil, texto, MdlMain::RutaActual)) {
            std::cerr << MensajeRutaIncorrecta << "\n";
            // A folder that can't be linked counts as a refusal here, whereas ComandoCupon and
            // ComandoDemo throw the same message and end with SalidaFalla.
            return SalidaRechazo;
        }
        std::cout << "Ley " << perfil.NumeroLey << " vinculada a " << texto << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return SalidaFalla;
    }
}

int ComandoBase(const LineaComandos& l) {
    if (l.Palabras.size() < 2 || l.Palabras[1] != "crear") {
        std::cerr << "Uso: tpx base crear [--carpeta DIR]\n";
        return 1;
    }
    try {
        // An existing folder is no error for create_directories.
        std::filesystem::create_directories(MdlMain::CarpetaPrograma);
        BaseDatos::Crear(ArchivoBaseDatos());
        std::cout << "Base de datos creada: " << ArchivoBaseDatos().string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return SalidaFalla;
    }
}

int ComandoDemo(const LineaComandos&) {
    try {
        const auto& carpeta = MdlMain::CarpetaPrograma;
        std::filesystem::create_directories(carpeta);
        GeneroDemo(carpeta);
        // A database already there is kept, so the command can be repeated without losing its
        // contents.
        if (!std::filesystem::exists(ArchivoBaseDatos())) BaseDatos::Crear(ArchivoBaseDatos());
        // The template travels with the executable; the demo folder gets its own copy.
        const auto junto = CarpetaEjecutable() / "SI404Tpx.json";
        const auto propia = MdlMain::CarpetaPrograma / "SI404Tpx.json";
        // copy_file throws when the target exists, so a copy already in the folder is left alone;
        // this also covers a program folder that is the executable's own. Without a source the
        // step is skipped.
        if (!std::filesystem::exists(propia) && std::filesystem::exists(junto)) std::filesystem::copy_file(junto, propia);
        AbroBase();
        // Each law gets its own subfolder, "Ley" plus its number, loaded and then linked as in
        // ComandoVincular. A failure on the second law ends the command after the first has been
        // linked.
        for (const PerfilLey* p : {&PerfilLey::Ley4798(), &PerfilLey::Ley4884()}) {
            std::string texto = (carpeta / ("Ley" + std::to_string(p->NumeroLey))).string();
            CargoCamino(*MdlMain::BaseDatos, *p, MdlMain::RutaActual);
            if (!VinculoCarpeta(*MdlMain::BaseDatos, *p, texto, MdlMain::RutaActual))
                throw ErrorTpx(std::string(MensajeRutaIncorrecta) + " (" + texto + ")");
            std::cout << "Ley " << p->NumeroLey << ": " << texto << "\n";
        }
        std::cout << "Datos de demostración en " << carpeta.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return SalidaFalla;
    }
}

}  // namespace tpx
