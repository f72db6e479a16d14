/*
 * Runs the console commands: a table pairs each command word with a handler, and EjecutoOrden
 * calls the match and returns its exit code. The handlers defined here work inside Protegido,
 * which turns an exception into a message and an exit code. Those that need a law's data open the
 * local database into the shared EntornoPrograma and attach that law's tables before validating or
 * running a request. Long runs also share an interruption flag, set by a signal handler and handed
 * to the run together with a progress callback. After the commands that register copies,
 * EjecutoOrden sends the pending ones to the office's server.
 */
#include "consola/Ordenes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/ArchivoNuevo.h"
#include "common/CarpetaCompartida.h"
#include "common/Error.h"
#include "common/Formato.h"
#include "common/Nombres.h"
#include "common/Plural.h"
#include "consola/LineaComandos.h"
#include "corrida/CorridaCupon.h"
#include "corrida/CorridaTalonario.h"
#include "corrida/Entorno.h"
#include "corrida/EntradasPrograma.h"
#include "corrida/PlantillaVerificada.h"
#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "db/RegistroOficina.h"
#include "db/TablasVinculadas.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

namespace tpx {
namespace {

// The open database stays in entorno.BaseDatos, where the handler uses it and EjecutoOrden later
// tests it. An opening error is rethrown with the message chosen by its number first and the
// original text on the next line.
void AbroBase(EntornoPrograma& entorno) {
    try {
        entorno.BaseDatos = BaseDatos::Abrir(entorno.ArchivoBaseDatos());
    } catch (const ErrorApertura& e) {
        throw ErrorTpx(MensajeAperturaBase(e.Numero()) + ".\n" + e.what());
    }
}

// The pointer is dereferenced untested, so --ley must already be known to name an existing law
// when this is called.
const PerfilLey& PerfilOpcion(const LineaComandos& l) { return *PerfilDeTexto(l.Valor("ley")); }

// The window's message sends the operator to its "Vincular" button; a console user has the command.
std::string CarpetaGuardadaIncorrecta(const LineaComandos& l, const PerfilLey& perfil, const std::string& carpeta) {
    std::string orden = "tpx vincular --ley " + std::to_string(perfil.NumeroLey) + " --ubicacion CARPETA";
    // Repeats the --carpeta of this call, so that the suggested command acts on the same program
    // folder and not on the default one.
    if (l.Tiene("carpeta")) orden += " --carpeta \"" + TextoVisible(l.Valor("carpeta"), 300) + "\"";
    return "La carpeta de la " + perfil.TextoMenu() + " guardada en la base local (" + TextoVisible(carpeta, 300) +
           ") no es correcta: no tiene el archivo " + perfil.ArchivoPresentaciones() +
           " en su carpeta Datos. Vincule la carpeta del sistema de la ley con: " + orden;
}

std::string UbicacionIncorrecta(const PerfilLey& perfil, const std::string& ubicacion) {
    return "La carpeta " + TextoVisible(ubicacion, 300) + " no es correcta: no tiene el archivo " +
           perfil.ArchivoPresentaciones() + " en su carpeta Datos. Indique en --ubicacion la carpeta del sistema de la " +
           perfil.TextoMenu() + ", la que contiene la carpeta Datos.";
}

// std::stoll throws when the text does not start with a number or the number does not fit; inside
// a handler Protegido turns that into SalidaFalla.
std::int64_t NumeroOpcion(const LineaComandos& l, const std::string& opcion) { return std::stoll(l.Valor(opcion)); }

std::string JsonCupon(const ValoresCupon& v) {
    std::string j = "{\"formulas\":[";
    for (size_t i = 0; i < v.Ranuras.size(); ++i) {
        if (i) j += ",";
        // An unfilled slot is written as null and not skipped, so the position in the array still
        // tells which slot a value belongs to. With the second of three slots unfilled the array
        // reads "a",null,"c".
        j += v.Ranuras[i] ? TextoJson(*v.Ranuras[i]) : "null";
    }
    j += "],\"lineaPago\":" + TextoJson(v.LineaPago) + ",\"TextoBarra\":" + TextoJson(v.TextoBarra) +
         ",\"DatosPDF417\":" + TextoJson(v.DatosPDF417) + "}";
    return j;
}

// Runs `cuerpo`; a failure is told in one line and gives `salida`.
template <typename F>
int Protegido(F&& cuerpo, int salida = SalidaFalla) {
    // The value returned by `cuerpo` is the exit code. When it throws, its local objects are
    // destroyed before the message is printed: in a long run the progress line has been erased and
    // the previous signal handling restored by then. Only exceptions derived from std::exception
    // are caught.
    try {
        return cuerpo();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return salida;
    }
}

// Ctrl+C asks a long run to stop after the current coupon.
std::atomic<bool> interrumpido{false};
// A signal handler may only touch atomics that are lock-free: with a hidden lock, a signal
// arriving while the main code holds it could block forever. The build fails on a platform where
// that does not hold.
static_assert(std::atomic<bool>::is_always_lock_free);

// Only stores the flag, because very little else is permitted inside a signal handler; messages
// and cleanup are left to the command once the run returns.
extern "C" void AlInterrumpir(int) { interrumpido.store(true); }

// While it lives, Ctrl+C (and a polite kill) sets `interrumpido` instead of ending the process.
class AtiendoInterrupcion {
public:
    AtiendoInterrupcion() {
        // Cleared before the handlers are installed: a mark left by an earlier run would cancel
        // this one, and clearing it afterwards could lose a Ctrl+C that had just arrived.
        interrumpido = false;
        // The braces zero the structure, sa_flags included. Without SA_RESETHAND a second Ctrl+C
        // also just sets the flag, and without SA_RESTART a blocking system call may return early
        // with EINTR.
        struct sigaction accion {};
        accion.sa_handler = AlInterrumpir;
        sigemptyset(&accion.sa_mask);
        // The previous action of each signal is saved as the new one is set, so the destructor
        // restores whatever was there and not simply the system default.
        sigaction(SIGINT, &accion, &antesInt_);
        sigaction(SIGTERM, &accion, &antesTerm_);
        // A reader that goes away (`| head`, `| true`) costs the report, never the run's files
        // nor its exit code.
        struct sigaction ignoro {};
        ignoro.sa_handler = SIG_IGN;
        sigemptyset(&ignoro.sa_mask);
        sigaction(SIGPIPE, &ignoro, &antesPipe_);
    }
    ~AtiendoInterrupcion() {
        // What is still held for a reader that went away fails here, while the signal is ignored.
        std::cout.flush();
        std::fflush(stdout);
        sigaction(SIGINT, &antesInt_, nullptr);
        sigaction(SIGTERM, &antesTerm_, nullptr);
        sigaction(SIGPIPE, &antesPipe_, nullptr);
    }
    // A copy would restore the saved actions twice, the first time while the other object still
    // counts on its own.
    AtiendoInterrupcion(const AtiendoInterrupcion&) = delete;
    AtiendoInterrupcion& operator=(const AtiendoInterrupcion&) = delete;

private:
    struct sigaction antesInt_ {}, antesTerm_ {}, antesPipe_ {};
};

// The progress line, on a terminal only, a few times a second: done/total, coupons per second,
// time left.
class LineaAvance {
public:
    // The terminal test is made once, on stderr, where the line is drawn; redirecting stdout to a
    // file therefore neither hides the progress nor mixes it with the report.
    explicit LineaAvance(const char* que) : que_(que), terminal_(::isatty(STDERR_FILENO)) {}
    ~LineaAvance() { Borro(); }
    void Muestro(const Avance& a) {
        if (!terminal_) return;
        const auto ahora = std::chrono::steady_clock::now();
        // An update within 200 ms of the last one drawn is dropped, except the final one, so the
        // line does not stop short of the total. With a drawing at 0 ms, an update at 150 ms is
        // skipped and one at 220 ms is drawn.
        if (a.Hechas < a.Total && ahora - ultima_ < std::chrono::milliseconds(200)) return;
        ultima_ = ahora;
        char linea[160];
        // The carriage return redraws over the previous line, and the trailing blanks cover what
        // is left of a slightly longer one. snprintf cuts the text at the buffer's size instead of
        // writing past it.
        std::snprintf(linea, sizeof linea, "\r%s %zu de %zu · %.0f cupones/s · faltan %.0f s   ", que_, a.Hechas,
                      a.Total, a.CuponesPorSegundo, a.SegundosRestantes);
        std::fputs(linea, stderr);
        std::fflush(stderr);
        mostrada_ = true;
    }
    // May be called repeatedly, since `mostrada_` lets only the first call after a drawing write
    // anything. The handlers call it before printing results; the destructor covers the exits by
    // exception.
    void Borro() {
        if (!mostrada_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        mostrada_ = false;
    }

private:
    const char* que_;
    bool terminal_;
    bool mostrada_ = false;
    // Starts at the clock's epoch, far enough back in practice for the first update to be drawn at
    // once.
    std::chrono::steady_clock::time_point ultima_{};
};

// Without the option both copies are made, and any word other than the two compared here also
// gives Ambos.
Ejemplares EjemplaresOpcion(const LineaComandos& l) {
    const std::string e = l.Tiene("ejemplares") ? l.Valor("ejemplares") : "ambos";
    return e == "contribuyente" ? Ejemplares::Contribuyente : e == "agencia" ? Ejemplares::Agencia : Ejemplares::Ambos;
}

int PorHojaOpcion(const LineaComandos& l) { return l.Tiene("por-hoja") ? std::stoi(l.Valor("por-hoja")) : 1; }

// The law's tables attached from the stored folder, as the request window's load step does.
void CargoLey(const LineaComandos& l, EntornoPrograma& entorno, const PerfilLey& perfil) {
    AbroBase(entorno);
    EstadoCarga carga = CargoCamino(entorno.Base(), perfil, entorno.RutaActual);
    if (!carga.Correcta) {
        // Two failures are told apart: a folder that cannot be read has its own message from
        // CarpetaIlegible; when that is empty, the folder is reported as lacking the law's file.
        if (std::string m = CarpetaIlegible(perfil, carga.Carpeta); !m.empty()) throw ErrorTpx(m);
        throw ErrorTpx(CarpetaGuardadaIncorrecta(l, perfil, carga.Carpeta));
    }
}

void ListoRechazadas(const std::vector<CuotaRechazada>& rechazadas, bool conPlan) {
    for (const auto& r : rechazadas) {
        // A plan refused as a whole has no installment to name, so its presentation is printed
        // whatever `conPlan` says. For single installments a batch mixes plans and prints
        // "Presentación 12, cuota 3: ...", while a booklet, being of one plan, prints "Cuota 3:
        // ...".
        if (r.TodoElPlan) {
            std::cerr << "Presentación " << r.Presentacion << ": " << r.Motivo << "\n";
            continue;
        }
        if (conPlan) std::cerr << "Presentación " << r.Presentacion << ", ";
        std::cerr << (conPlan ? "cuota " : "Cuota ") << r.Cuota << ": " << r.Motivo << "\n";
    }
}

}  // namespace

const PerfilLey* PerfilDeTexto(const std::string& texto) { return PerfilLey::Buscar(std::string_view(texto)); }

// Attaches the law's tables, has the request verified and only then runs it. A refusal returns
// SalidaRechazo before Corro is called; other failures leave by exception as SalidaFalla.
int OrdenCupon(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        const PerfilLey& perfil = PerfilOpcion(l);
        CargoLey(l, entorno, perfil);

        const bool imprimir = l.Tiene("imprimir"), pdf = l.Tiene("pdf");
        // Destino and Salida are chosen separately. --imprimir gives Impresion and the printer,
        // --pdf alone gives VistaPrevia with a PDF file, and neither gives VistaPrevia with no
        // delivery. With both options the delivery is the PDF file, but Destino remains Impresion.
        PedidoCupon pedido{.Perfil = perfil,
                           .Presentacion = NumeroOpcion(l, "presentacion"),
                           .Cuota = NumeroOpcion(l, "cuota"),
                           .ConInteres = true,
                           .Destino = imprimir ? Destino::Impresion : Destino::VistaPrevia,
                           .Salida = pdf ? Entrega::ArchivoPdf : imprimir ? Entrega::Impresora : Entrega::Ninguna};
        if (pdf) pedido.ArchivoPdf = l.Valor("pdf");

        CorridaCupon corrida(entorno);
        const Rechazo rechazo = corrida.Verifico(pedido);
        if (rechazo != Rechazo::Ninguno) {
            std::cerr << MensajeRechazo(rechazo) << "\n";
            return SalidaRechazo;
        }
        ValoresCupon valores;
        AvisosCorrida avisos;
        // Goes to stderr so that the JSON on stdout can still be parsed.
        avisos.FallaCodificacion = [] { std::cerr << MensajeFallaCodificacion << "\n"; };
        const std::vector<SalidaCopia> salidas = corrida.Corro(pedido, valores, avisos);
        if (pedido.Salida == Entrega::Impresora) std::cerr << ResumenSalida(salidas) << "\n";
        // With neither a file nor a printer the values are the only result, so they are printed
        // even without --json.
        if (l.Tiene("json") || pedido.Salida == Entrega::Ninguna) std::cout << JsonCupon(valores) << "\n";
        return SalidaHecha;
    });
}

// Builds a filter from the options and walks the register once, writing each row to a CSV file or
// to the screen as it is visited, without gathering the rows in memory.
int OrdenHistorial(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        AbroBase(entorno);
        FiltroHistorial filtro;
        if (l.Tiene("ley")) filtro.Ley = PerfilOpcion(l).NumeroLey;
        if (l.Tiene("presentacion")) filtro.Presentacion = NumeroOpcion(l, "presentacion");
        if (l.Tiene("desde")) filtro.Desde = Fecha::DesdeIso(l.Valor("desde"));
        if (l.Tiene("hasta")) filtro.Hasta = Fecha::DesdeIso(l.Valor("hasta"));
        filtro.Usuario = l.Valor("usuario");
        filtro.Maquina = l.Valor("maquina");
        std::size_t filas = 0;
        // Read the server's rows, or say that only this PC's were.
        const auto avisoLocal = [&] {
            if (LecturaSoloLocal(entorno.Base()))
                std::cerr << "Sólo los ejemplares de esta PC: " << FallaLectura(entorno.Base()) << "\n";
        };
        if (l.Tiene("csv")) {
            EntradasPrograma::De(entorno).Exijo(l.Valor("csv"));  // never over the database, a table or a template
            ArchivoNuevo csv(l.Valor("csv"));
            const std::string encabezado = EncabezadoCsvHistorial();
            csv.Escribo(encabezado.data(), encabezado.size());
            RecorroHistorial(entorno.Base(), filtro, [&](const CopiaEmitida& c) {
                const std::string fila = FilaCsvHistorial(c);
                csv.Escribo(fila.data(), fila.size());
                ++filas;
            });
            // Confirmed after the last row and before the count is announced; an exception during
            // the walk skips both, so a partial file is never reported as done.
            csv.Confirmo();
            std::cout << filas << (filas == 1 ? " ejemplar en " : " ejemplares en ") << l.Valor("csv") << "\n";
            // Called after the walk on both paths, because it tells how the rows just read were
            // obtained. It does not alter the exit code.
            avisoLocal();
            return SalidaHecha;
        }
        RecorroHistorial(entorno.Base(), filtro, [&](const CopiaEmitida& c) {
            // Rows are printed as they arrive, so a failure halfway leaves the earlier ones on the
            // screen. A Copia of exactly one blank is shown as "(vista previa)".
            std::cout << MomentoLocal(c.Momento) << "  " << c.Usuario << "@" << c.Maquina << "  Ley " << c.Ley
                      << "  presentación " << c.Presentacion << " cuota " << c.Cuota << "  "
                      << (c.Copia == " " ? std::string("(vista previa)") : c.Copia) << "  " << NombreVia(c.Via)
                      << "  " << LugarDeCopia(c) << "  total " << Formato(c.Total, "0.00") << "\n";
            ++filas;
        });
        // An empty result is not a failure: the notice goes to stderr, stdout stays empty and the
        // command still returns SalidaHecha.
        if (filas == 0) std::cerr << "No hay ejemplares anotados que cumplan el filtro.\n";
        avisoLocal();
        return SalidaHecha;
    });
}

// "UTC seconds" as the operator reads them, or "nunca".
std::string CuandoFue(const std::optional<std::int64_t>& momento) { return momento ? MomentoLocal(*momento) : "nunca"; }

// The first word picks the action, and any word other than "servidor", "local" or "enviar" falls
// through to the state report. A missing word makes at() throw, which Protegido reports as a
// failure.
int OrdenRegistro(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        AbroBase(entorno);
        BaseDatos& base = entorno.Base();
        const std::string accion = l.Palabras.at(0);
        // What waits goes now, with a minute's patience: the administrator asked for it.
        auto EnvioYDigo = [](BaseDatos& b) {
            const ResultadoEnvio r = EnvioPendientes(b, std::chrono::seconds(60));
            std::cout << Cantidad(r.Enviadas, "ejemplar enviado", "ejemplares enviados") << ".\n";
            // A non-empty notice means that something is left to tell about the sending, so it
            // decides the exit code even when some copies did go.
            if (const std::string aviso = AvisoPorEnviar(r); !aviso.empty()) {
                std::cerr << aviso << "\n";
                return SalidaFalla;
            }
            return SalidaHecha;
        };
        if (accion == "servidor") {
            // The server is configured and announced before anything is sent. A failure to send
            // then returns SalidaFalla, although the change of register has already been made.
            ConfiguroServidor(base, l.Palabras.at(1));
            std::cout << "El registro de esta instalación es el del servidor (" << TextoVisible(l.Palabras.at(1), 200)
                      << ").\n";
            return EnvioYDigo(base);
        }
        if (accion == "local") {
            VuelvoALocal(base);
            std::cout << "El registro de esta instalación es el de la base local " << base.Archivo().string()
                      << ". Los ejemplares que ya estaban en el servidor siguen allí.\n";
            return SalidaHecha;
        }
        if (accion == "enviar") {
            // Checked before sending so that a local register gets an explanation and the command
            // to configure a server, not a report of zero copies sent.
            if (ConexionConfigurada(base).empty()) {
                std::cerr << "No hay un servidor del registro configurado: el registro es el de la base local. "
                             "Configúrelo con: tpx registro servidor 'CONEXION'\n";
                return SalidaFalla;
            }
            return EnvioYDigo(base);
        }
        // estado
        const EstadoRegistro e = EstadoDelRegistro(base, true);
        // An empty connection means the register is local: there is no server to answer, and the
        // report ends here as a success.
        if (e.Conexion.empty()) {
            std::cout << "Registro: local (" << base.Archivo().string() << ").\n";
            return SalidaHecha;
        }
        std::cout << "Registro: servidor (" << TextoVisible(e.Conexion, 200) << ").\n"
                  << "Servidor: " << (e.Responde ? std::string("responde") : "no responde: " + e.Falla) << "\n"
                  << "Por enviar: " << e.PorEnviar << (e.PorEnviar == 1 ? " ejemplar" : " ejemplares") << "\n"
                  << "Último envío: " << CuandoFue(e.UltimoEnvio) << "\n";
        // The exit code depends only on whether the server answers; copies still waiting are shown
        // but do not make the command fail.
        return e.Responde ? SalidaHecha : SalidaFalla;
    });
}

// The second word, when present, is the template to check; otherwise it is the program's own. A
// rejected template and one whose check throws both end in SalidaUso, so the code alone does not
// tell them apart.
int OrdenPlantilla(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido(
        [&] {
            const std::filesystem::path archivo =
                l.Palabras.size() == 2 ? std::filesystem::absolute(l.Palabras[1]) : entorno.ArchivoPlantilla();
            const VerificacionPlantilla v = VerificoArchivoPlantilla(archivo);
            std::cout << v.Informe();
            return v.Aprobada() ? SalidaHecha : SalidaUso;
        },
        SalidaUso);
}

int OrdenVincular(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        const PerfilLey& perfil = PerfilOpcion(l);
        AbroBase(entorno);
        // As in the window, the load step comes first: it adds the law's row when there is none.
        CargoCamino(entorno.Base(), perfil, entorno.RutaActual);
        std::string texto = l.Valor("ubicacion");
        // The success line prints `texto` as it stands after this call, while the error messages
        // read the option again to show the folder as the user typed it.
        if (!VinculoCarpeta(entorno.Base(), perfil, texto, entorno.RutaActual)) {
            const std::string ilegible = CarpetaIlegible(perfil, std::filesystem::absolute(l.Valor("ubicacion")).string());
            std::cerr << (ilegible.empty() ? UbicacionIncorrecta(perfil, l.Valor("ubicacion")) : ilegible) << "\n";
            return SalidaRechazo;
        }
        std::cout << "Ley " << perfil.NumeroLey << " vinculada a " << texto << "\n";
        return SalidaHecha;
    });
}

int OrdenBase(const LineaComandos&, EntornoPrograma& entorno) {
    return Protegido([&] {
        // CreoCarpetas gives back an error that tests false on success. The folder comes first so
        // that the database is not created when its preparation fails.
        if (auto error = CreoCarpetas(entorno.CarpetaPrograma))
            throw ErrorTpx("No se puede crear la carpeta " + entorno.CarpetaPrograma.string() + ": " +
                           MotivoSistema(error.value()) + ".");
        BaseDatos::Crear(entorno.ArchivoBaseDatos());
        std::cout << "Base de datos creada: " << entorno.ArchivoBaseDatos().string() << "\n";
        return SalidaHecha;
    });
}

namespace {

// The demo's folder of a law, as it is stored when linked.
std::string CarpetaDemo(const std::filesystem::path& carpeta, const PerfilLey& perfil) {
    // With the demo in /tmp/demo, law 4798 gets /tmp/demo/Ley4798. VinculosAjenos compares against
    // this path and OrdenDemo links to it; if the two differed, a second "tpx demo" would refuse
    // its own links.
    return (carpeta / ("Ley" + std::to_string(perfil.NumeroLey))).string();
}

// The links of an existing local database that point anywhere but the demo's folders, one
// "Ley 4798: carpeta" each: a law is linked when any of its tables is attached.
std::vector<std::string> VinculosAjenos(BaseDatos& base, const std::filesystem::path& carpeta) {
    std::vector<std::string> ajenos;
    for (const PerfilLey* p : PerfilLey::Leyes()) {
        bool vinculada = false;
        for (const auto& tabla : p->Tablas()) vinculada = vinculada || ExisteTabla(base, tabla);
        if (!vinculada) continue;
        Resultado camino = base.AbrirResultado(p->SqlCamino());
        // A missing row and a null field both become an empty path. That never equals the demo's
        // folder, so a law with attached tables but no stored folder counts as foreign and is
        // listed as "sin carpeta guardada".
        const std::string guardada =
            camino.Fin() || camino.Campo("ccamino").EsNulo() ? "" : camino.Campo("ccamino").ATexto();
        // Both paths are normalized as text, without looking at the disk: /tmp/./demo/Ley4798 and
        // /tmp/demo/Ley4798 match, but a symbolic link to the same folder does not.
        const auto propia = std::filesystem::path(CarpetaDemo(carpeta, *p)).lexically_normal();
        if (std::filesystem::path(guardada).lexically_normal() != propia)
            ajenos.push_back(p->TextoMenu() + ": " + (guardada.empty() ? "sin carpeta guardada" : TextoVisible(guardada, 300)));
    }
    return ajenos;
}

}  // namespace

// The order matters: foreign links are checked before anything is written, then come the folder,
// the data, the database and the templates, and last the links, which need the data in place. It
// can be repeated on its own folder, since an existing database and existing templates are kept.
int OrdenDemo(const LineaComandos&, EntornoPrograma& entorno) {
    return Protegido([&] {
        const auto& carpeta = entorno.CarpetaPrograma;
        // A database already linked to a moratorium system is never linked to the demo's data,
        // and nothing is written beside it.
        if (std::filesystem::exists(entorno.ArchivoBaseDatos())) {
            AbroBase(entorno);
            if (const auto ajenos = VinculosAjenos(entorno.Base(), carpeta); !ajenos.empty()) {
                std::string lista;
                for (const auto& a : ajenos) lista += (lista.empty() ? "" : "; ") + a;
                std::cerr << "La base local " << TextoVisible(entorno.ArchivoBaseDatos().string(), 300)
                          << " ya está vinculada (" << lista
                          << ") y tpx demo no cambia sus vínculos: no se escribió nada. Para los datos de "
                             "demostración indique una carpeta nueva: tpx demo --carpeta CARPETA\n";
                return SalidaRechazo;
            }
        }
        if (auto error = CreoCarpetas(carpeta))
            throw ErrorTpx("No se puede crear la carpeta " + carpeta.string() + ": " + MotivoSistema(error.value()) + ".");
        GeneroDemo(carpeta);
        if (!std::filesystem::exists(entorno.ArchivoBaseDatos())) BaseDatos::Crear(entorno.ArchivoBaseDatos());
        // The templates travel with the executable; the demo folder gets its own copy.
        for (std::string_view nombre : {PlantillaCupon, PlantillaTalonario}) {
            const auto junto = entorno.CarpetaEjecutable / nombre;
            const auto propia = carpeta / nombre;
            // A template already in the demo folder is left as it is, with any changes made to it,
            // and one that is not beside the executable is passed over.
            if (!std::filesystem::exists(propia) && std::filesystem::exists(junto)) {
                std::filesystem::copy_file(junto, propia);
                const int fd = ::open(propia.c_str(), O_RDONLY | O_CLOEXEC);
                // If the copy cannot be opened, only the step that opens it to the group is
                // skipped; the template itself is already in place.
                if (fd >= 0) {
                    AbroAlGrupo(fd, carpeta);  // the group's too, in a folder it shares
                    ::close(fd);
                }
            }
        }
        // The database is already open when it existed at the start; only one created just now
        // still has to be opened.
        if (!entorno.BaseDatos) AbroBase(entorno);
        for (const PerfilLey* p : PerfilLey::Leyes()) {
            std::string texto = CarpetaDemo(carpeta, *p);
            // Loading comes before linking for the reason it does in OrdenVincular: the law's row
            // must exist. Its result is ignored, as a law not linked yet may well fail to load.
            CargoCamino(entorno.Base(), *p, entorno.RutaActual);
            if (!VinculoCarpeta(entorno.Base(), *p, texto, entorno.RutaActual))
                throw ErrorTpx("No se pudieron vincular los datos de demostración de la " + p->TextoMenu() + " (" +
                               TextoVisible(texto, 300) + ").");
            std::cout << "Ley " << p->NumeroLey << ": " << texto << "\n";
        }
        std::cout << "Datos de demostración en " << carpeta.string() << "\n";
        return SalidaHecha;
    });
}

int OrdenTalonario(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        const PerfilLey& perfil = PerfilOpcion(l);
        CargoLey(l, entorno, perfil);
        PedidoTalonario pedido{.Perfil = perfil, .Presentacion = NumeroOpcion(l, "presentacion"), .ConInteres = true};
        // An end of the range that is not given is left at the request's own default.
        if (l.Tiene("desde-cuota")) pedido.DesdeCuota = NumeroOpcion(l, "desde-cuota");
        if (l.Tiene("hasta-cuota")) pedido.HastaCuota = NumeroOpcion(l, "hasta-cuota");
        pedido.Ejemplares = EjemplaresOpcion(l);
        pedido.PorHoja = PorHojaOpcion(l);
        // A plan that is not there is refused as the single coupon's request is (exit 2).
        Rechazo rechazo = ValidoEntrada(pedido.Presentacion, 1);
        if (rechazo == Rechazo::Ninguno) rechazo = VerificoCuota(entorno.Base(), perfil, pedido.Presentacion, 1);
        // Installment 1 only serves to probe the plan, so just the two refusals about the
        // presentation stop the command. With --desde-cuota 5, another refusal of installment 1
        // says nothing about the range asked for and is ignored here.
        if (rechazo == Rechazo::PresentacionNoIngresada || rechazo == Rechazo::PresentacionInexistente) {
            std::cerr << MensajeRechazo(rechazo) << "\n";
            return SalidaRechazo;
        }

        // Installed after the tables are loaded, so Ctrl+C until then ends the process as usual.
        // Being declared before `linea` it is destroyed after it, and the progress line is erased
        // while the signals are still attended.
        AtiendoInterrupcion atiendo;
        LineaAvance linea("Cuota");
        // Keeps the address of the flag and a lambda that refers to `linea`, so both must outlive
        // the run.
        SeguimientoCorrida seguimiento{&interrumpido, [&](const Avance& a) { linea.Muestro(a); }};
        CorridaTalonario corrida(entorno);
        SalidaCopia trabajo;
        // Only the printing branch receives `trabajo`. After a PDF it is still as constructed, and
        // its empty Impresora keeps the printer report from appearing.
        const ResultadoTalonario r = l.Tiene("pdf") ? corrida.GeneroPdf(pedido, l.Valor("pdf"), seguimiento)
                                                    : corrida.Imprimo(pedido, seguimiento, &trabajo);
        linea.Borro();
        if (!trabajo.Impresora.empty()) {
            // Each installment counts twice when both copies are printed: 12 installments with
            // Ambos are 24 copies, and 12 with only one kind.
            const int ejemplares = r.Fila.Cuotas * (pedido.Ejemplares == Ejemplares::Ambos ? 2 : 1);
            std::cerr << ejemplares << (ejemplares == 1 ? " ejemplar enviado a " : " ejemplares enviados a ")
                      << trabajo.Impresora << ", trabajo " << trabajo.Trabajo << "\n";
        }
        ListoRechazadas(r.Rechazadas, false);
        // Must be tested before the late interruption below: a cancelled run has the flag set too
        // and would otherwise be reported as complete.
        if (r.Cancelado) {
            std::cerr << "Interrumpido: no se escribió ningún archivo.\n";
            return SalidaInterrumpida;
        }
        // Ctrl+C once the file was taking its name: it is whole, and the run says so.
        const bool tarde = interrumpido.load();
        std::cout << "Presentación " << pedido.Presentacion << ": " << Cantidad(r.Fila.Cuotas, "cuota", "cuotas")
                  << " en " << Cantidad(r.Hojas, "hoja", "hojas") << ", total " << Formato(r.Fila.Total, "0.00");
        if (!r.Fila.Archivo.empty()) std::cout << ", " << r.Fila.Archivo.string();
        else if (r.Fila.Cuotas > 0) std::cout << ", enviado a la impresora";
        std::cout << "\n";
        if (r.Fila.Cuotas == 0) std::cerr << "Ninguna cuota del rango se pudo armar.\n";
        if (tarde) {
            std::cerr << "La interrupción llegó cuando el talonario ya estaba terminado: quedó completo.\n";
            return SalidaInterrumpida;
        }
        // No refusals is not enough for success: a range that yields no installments at all also
        // ends in SalidaRechazo.
        return r.Rechazadas.empty() && r.Fila.Cuotas > 0 ? SalidaHecha : SalidaRechazo;
    });
}

int OrdenLote(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        const PerfilLey& perfil = PerfilOpcion(l);
        CargoLey(l, entorno, perfil);
        // DesdeIso gives an optional that is dereferenced untested, so both due dates must have
        // been checked as valid before the handler runs.
        PedidoLote pedido{.Perfil = perfil,
                          .VencenDesde = *Fecha::DesdeIso(l.Valor("vencen-desde")),
                          .VencenHasta = *Fecha::DesdeIso(l.Valor("vencen-hasta")),
                          .ConInteres = true};
        if (l.Tiene("presentaciones")) {
            const std::string rango = l.Valor("presentaciones");
            // "100-250" has its hyphen at 3 and gives 100 and 250. A lone "100" works as well:
            // find returns npos, the first substr takes the whole text, and npos + 1 wraps to 0,
            // so the second does the same and both ends are 100.
            const auto guion = rango.find('-');
            pedido.PlanDesde = std::stoll(rango.substr(0, guion));
            pedido.PlanHasta = std::stoll(rango.substr(guion + 1));
        }
        // Made absolute so that the path of the summary printed at the end is complete, whatever
        // folder the command was started from.
        pedido.Carpeta = std::filesystem::absolute(l.Valor("salida"));
        pedido.Ejemplares = EjemplaresOpcion(l);
        pedido.PorHoja = PorHojaOpcion(l);

        AtiendoInterrupcion atiendo;
        LineaAvance linea("Cuota");
        SeguimientoCorrida seguimiento{&interrumpido, [&](const Avance& a) { linea.Muestro(a); }};
        const ResultadoLote r = CorridaTalonario(entorno).Lote(pedido, seguimiento);
        linea.Borro();
        ListoRechazadas(r.Rechazadas, true);
        int cuotas = 0, archivos = 0, sinArchivo = 0;
        for (const auto& f : r.Filas) {
            cuotas += f.Cuotas;
            // A plan may have a row and no file. Those are counted apart, because a single one is
            // enough to keep the batch from ending in SalidaHecha.
            if (!f.Archivo.empty()) ++archivos;
            else ++sinArchivo;
        }
        std::cout << (r.Cancelado ? "Interrumpido: " : "")
                  << Cantidad(static_cast<std::int64_t>(r.Filas.size()), "plan", "planes") << ", "
                  << Cantidad(cuotas, "cuota", "cuotas") << " en " << Cantidad(archivos, "archivo", "archivos")
                  << "; resumen en " << (pedido.Carpeta / "resumen.csv").string() << "\n";
        // Printed only when earlier files were kept or remade, so a first run into a new folder
        // says nothing of them. Rehechos pairs each reason with its number of files.
        if (r.Conservados > 0 || !r.Rehechos.empty()) {
            std::cout << r.Conservados << (r.Conservados == 1 ? " archivo conservado" : " archivos conservados")
                      << " de corridas anteriores (mismo pedido, mismos datos, archivo intacto)";
            for (const auto& [motivo, cantidad] : r.Rehechos)
                std::cout << "; " << cantidad << (cantidad == 1 ? " rehecho porque " : " rehechos porque ") << motivo;
            std::cout << "\n";
        }
        if (r.Retirados > 0)
            std::cout << r.Retirados
                      << (r.Retirados == 1 ? " archivo de una corrida anterior apartado (\".retirado\")"
                                           : " archivos de corridas anteriores apartados (\".retirado\")")
                      << ": su plan ya no está en el pedido o hoy se rechaza\n";
        // A cancelled batch returns here, so the flag test that follows only sees an interruption
        // that came too late to stop anything.
        if (r.Cancelado) return SalidaInterrumpida;
        if (interrumpido.load()) {
            std::cerr << "La interrupción llegó cuando el lote ya estaba terminado: quedó completo.\n";
            return SalidaInterrumpida;
        }
        return r.Rechazadas.empty() && sinArchivo == 0 ? SalidaHecha : SalidaRechazo;
    });
}

namespace {

// Nombre is compared exactly with the command word, and Ejecuto is a plain function pointer, so
// each handler must have this signature.
struct Atendida {
    const char* Nombre;
    int (*Ejecuto)(const LineaComandos&, EntornoPrograma&);
};

// Each command of the table and its handler; the table declares its words and options.
constexpr Atendida Atendidas[] = {
    {"base", OrdenBase},           {"demo", OrdenDemo},   {"vincular", OrdenVincular},
    {"cupon", OrdenCupon},         {"talonario", OrdenTalonario}, {"lote", OrdenLote},
    {"historial", OrdenHistorial}, {"plantilla", OrdenPlantilla}, {"registro", OrdenRegistro},
    {"verificar", OrdenVerificar},
};

// The commands that put copies on the register: what waits goes to the office's server after them.
bool AnotaCopias(const std::string& orden) { return orden == "cupon" || orden == "talonario" || orden == "lote"; }

}  // namespace

// Calls the first entry whose name matches and returns its exit code; a word that is not in the
// table gives SalidaUso.
int EjecutoOrden(const LineaComandos& l, EntornoPrograma& entorno) {
    for (const Atendida& a : Atendidas) {
        if (l.Orden != a.Nombre) continue;
        const int salida = a.Ejecuto(l, entorno);
        // The sending is tried even when the handler failed, since it may have registered copies
        // before that. The database is tested because a handler can fail before opening it.
        if (AnotaCopias(l.Orden) && entorno.BaseDatos) {
            // Never changes the command's outcome: the copies are on the local register already.
            const std::string aviso = AvisoPorEnviar(EnvioPendientes(*entorno.BaseDatos));
            if (!aviso.empty()) std::cerr << aviso << "\n";
        }
        return salida;
    }
    return SalidaUso;
}

// Reads the names from the table that EjecutoOrden searches, in its order, so the list cannot
// drift from the commands that are really handled.
std::vector<std::string> OrdenesAtendidas() {
    std::vector<std::string> nombres;
    for (const Atendida& a : Atendidas) nombres.emplace_back(a.Nombre);
    return nombres;
}

}  // namespace tpx
