/*
 * Sends a PDF to a CUPS queue as one job and turns the print system's answers into Spanish
 * messages. ColaPredeterminada finds the default queue and has VerificoQueAcepta ask whether it
 * takes jobs. EnvioPdf and EnvioArchivoPdf differ only in where the bytes come from; both run
 * EnvioDocumento, whose order is fixed: create the job, start the document, write the pieces,
 * finish it, ask for the job's state. cupsLastError tells only of the latest request, so it has to
 * be read before another one is made.
 */
#include "report/ImpresionCups.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string_view>

#include "common/Error.h"

namespace tpx {
namespace {

// Holds only responses: cupsDoRequest frees the request it is given, so a request must never be
// wrapped.
struct BorroIpp {
    void operator()(ipp_t* p) const { ippDelete(p); }
};
using Ipp = std::unique_ptr<ipp_t, BorroIpp>;

// Empty when the response, the attribute or its text is missing, so callers need no null check.
// IPP_TAG_ZERO finds the name whatever its value type.
std::string TextoAtributo(ipp_t* respuesta, const char* nombre) {
    ipp_attribute_t* a = respuesta ? ippFindAttribute(respuesta, nombre, IPP_TAG_ZERO) : nullptr;
    const char* t = a ? ippGetString(a, 0, nullptr) : nullptr;
    return t ? t : "";
}

int EnteroAtributo(ipp_t* respuesta, const char* nombre, int siFalta) {
    ipp_attribute_t* a = respuesta ? ippFindAttribute(respuesta, nombre, IPP_TAG_ZERO) : nullptr;
    return a ? ippGetInteger(a, 0) : siFalta;
}

// The reason a queue or a job gives is the administrator's text (kept as written) or one of
// the print system's own English defaults (said in Spanish).
std::string MotivoDado(const std::string& texto) {
    if (texto.empty()) return "el sistema de impresión no dio el motivo";
    if (texto == "Rejecting Jobs") return "está configurada para rechazar los trabajos";
    if (texto == "Paused") return "está en pausa";
    if (texto == "Stopped" || texto == "Printer stopped.") return "está detenida";
    return "motivo informado: \"" + texto + "\"";
}

// What cupsd says along with a refusal, for the refusals whose code alone is too vague.
std::string MotivoDelServidor() {
    // The text is matched only at its start, since details may follow; an unknown one gives an
    // empty string, which sends MotivoIpp to the code.
    const std::string t = cupsLastErrorString() ? cupsLastErrorString() : "";
    if (t.rfind("Quota limit reached", 0) == 0) return "el usuario llegó a su límite de trabajos en esa impresora";
    if (t.rfind("Too many active jobs", 0) == 0 || t.rfind("Too many jobs", 0) == 0)
        return "tiene demasiados trabajos pendientes";
    if (t.rfind("Not allowed to print", 0) == 0) return "no autoriza a este usuario a imprimir";
    if (t.rfind("The printer or class is not shared", 0) == 0) return "no está compartida";
    return {};
}

// The print system's refusal of a request, in Spanish; never a bare code.
std::string MotivoIpp(ipp_status_t estado) {
    // These codes cover many causes, so cupsd's text goes first: NOT_POSSIBLE with "Too many
    // active jobs" gives the message about pending jobs. With unknown text the switch decides:
    // NOT_AUTHORIZED has a case there, while BAD_REQUEST ends at the last line.
    if (estado == IPP_STATUS_ERROR_NOT_POSSIBLE || estado == IPP_STATUS_ERROR_BAD_REQUEST ||
        estado == IPP_STATUS_ERROR_NOT_AUTHORIZED)
        if (std::string servidor = MotivoDelServidor(); !servidor.empty()) return servidor;
    switch (estado) {
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return "no acepta trabajos";
        case IPP_STATUS_ERROR_NOT_FOUND:
        case IPP_STATUS_ERROR_GONE: return "no existe en el sistema de impresión";
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return "no autoriza a este usuario a imprimir";
        case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return "el sistema de impresión no responde";
        case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
        case IPP_STATUS_ERROR_DOCUMENT_FORMAT_ERROR:
        case IPP_STATUS_ERROR_DOCUMENT_UNPRINTABLE: return "no admite documentos PDF";
        case IPP_STATUS_ERROR_REQUEST_ENTITY:
        case IPP_STATUS_ERROR_REQUEST_VALUE: return "el documento es demasiado grande para la impresora";
        case IPP_STATUS_ERROR_BUSY:
        case IPP_STATUS_ERROR_TEMPORARY: return "está ocupada o con una falla pasajera";
        case IPP_STATUS_ERROR_TOO_MANY_JOBS:
        case IPP_STATUS_ERROR_TOO_MANY_DOCUMENTS: return "tiene demasiados trabajos pendientes";
        case IPP_STATUS_ERROR_DEVICE: return "la impresora tiene una falla";
        case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED: return "está desactivada";
        case IPP_STATUS_ERROR_JOB_CANCELED: return "el trabajo fue cancelado";
        case IPP_STATUS_ERROR_TIMEOUT: return "el envío tardó demasiado y el sistema de impresión lo cortó";
        case IPP_STATUS_ERROR_NOT_POSSIBLE: return "no puede hacer el trabajo pedido";
        case IPP_STATUS_ERROR_ACCOUNT_INFO_NEEDED:
        case IPP_STATUS_ERROR_ACCOUNT_CLOSED:
        case IPP_STATUS_ERROR_ACCOUNT_LIMIT_REACHED:
        case IPP_STATUS_ERROR_ACCOUNT_AUTHORIZATION_FAILED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_INFO_NEEDED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_CLOSED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_LIMIT_REACHED:
        case IPP_STATUS_ERROR_CUPS_ACCOUNT_AUTHORIZATION_FAILED: return "la cuenta del usuario no permite imprimir";
        case IPP_STATUS_ERROR_CUPS_PKI:
        case IPP_STATUS_ERROR_CUPS_UPGRADE_REQUIRED: return "falló la conexión segura con el sistema de impresión";
        case IPP_STATUS_ERROR_INTERNAL: return "el sistema de impresión tuvo una falla interna";
        default: break;
    }
    // IPP numbers refusals of the request 0x04xx and the server's own failures from 0x0500
    // (INTERNAL) up.
    if (estado >= IPP_STATUS_ERROR_INTERNAL) return "el sistema de impresión tuvo una falla";
    return "el sistema de impresión rechazó el pedido";
}

// OK_EVENTS_COMPLETE is the last of the success codes, so an answer with ignored or substituted
// attributes still counts as success.
bool Fallo(ipp_status_t estado) { return estado > IPP_STATUS_OK_EVENTS_COMPLETE; }

// httpAssembleURIf escapes what a path cannot hold: a queue "Caja 1" ends in /printers/Caja%201.
// Port 0 leaves the port out.
std::string UriCola(const std::string& cola) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     cola.c_str());
    return uri;
}

struct EstadoCola {
    bool Acepta = true;
    bool Detenida = false;
    std::string Mensaje;
};

EstadoCola LeoEstado(const std::string& cola) {
    ipp_t* pedido = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, UriCola(cola).c_str());
    static const char* const atributos[] = {"printer-is-accepting-jobs", "printer-state", "printer-state-message"};
    ippAddStrings(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, atributos);
    Ipp respuesta(cupsDoRequest(CUPS_HTTP_DEFAULT, pedido, "/"));
    if (!respuesta || Fallo(cupsLastError()))
        throw ErrorTpx("No se puede consultar la impresora " + cola + ": " + MotivoIpp(cupsLastError()) + ".");
    EstadoCola e;
    ipp_attribute_t* acepta = ippFindAttribute(respuesta.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // Only an explicit answer holds a print back: a missing attribute counts as accepting and,
    // below, a missing state as idle.
    e.Acepta = !acepta || ippGetBoolean(acepta, 0);
    e.Detenida = EnteroAtributo(respuesta.get(), "printer-state", IPP_PSTATE_IDLE) == IPP_PSTATE_STOPPED;
    e.Mensaje = TextoAtributo(respuesta.get(), "printer-state-message");
    return e;
}

// A stopped queue may still accept jobs, but they would wait unprinted, so both cases are refused;
// not accepting is told first.
void VerificoQueAcepta(const std::string& cola) {
    const EstadoCola e = LeoEstado(cola);
    if (!e.Acepta) throw ErrorTpx("La impresora " + cola + " no acepta trabajos: " + MotivoDado(e.Mensaje) + ".");
    if (e.Detenida) throw ErrorTpx("La impresora " + cola + " está detenida: " + MotivoDado(e.Mensaje) + ".");
}

}  // namespace

namespace {

// Whether the scheduler answers at all: no list of queues says nothing when it does not.
bool HayServidor() {
    // A connection of its own, tried for at most 5000 ms and closed at once; the shared default
    // one is not used.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    if (!http) return false;
    httpClose(http);
    return true;
}

}  // namespace

namespace {

// The default printer the user (or the machine's administrator) named for this program's user,
// and where, in the print system's own order: LPDEST, PRINTER (but "lp"), ~/.cups/lpoptions, the
// machine's lpoptions. Empty when none names one (the print server's default holds then).
struct PredeterminadaNombrada {
    std::string Nombre;
    std::string Donde;
};

std::string DefaultDeLpoptions(const std::filesystem::path& archivo) {
    std::ifstream f(archivo);
    // A file that cannot be opened just gives no lines. "Default Caja/borrador media=a4" gives
    // "Caja": the key is compared in lower case and the instance after the slash is cut off. The
    // first default found wins.
    for (std::string linea; std::getline(f, linea);) {
        std::istringstream palabras(linea);
        std::string clave, nombre;
        palabras >> clave >> nombre;
        std::transform(clave.begin(), clave.end(), clave.begin(), [](unsigned char c) { return std::tolower(c); });
        if (clave == "default" && !nombre.empty()) return nombre.substr(0, nombre.find('/'));
    }
    return {};
}

PredeterminadaNombrada BuscoPredeterminadaNombrada() {
    // An empty variable counts as unset, here and below. Donde goes into the message of
    // ColaPredeterminada, to tell the user what to correct.
    if (const char* v = std::getenv("LPDEST"); v && *v) return {v, "la variable de entorno LPDEST"};
    if (const char* v = std::getenv("PRINTER"); v && *v && std::string_view(v) != "lp")
        return {v, "la variable de entorno PRINTER"};
    std::vector<std::filesystem::path> archivos;
    if (const char* home = std::getenv("HOME"); home && *home) archivos.emplace_back(std::filesystem::path(home) / ".cups" / "lpoptions");
    const char* raiz = std::getenv("CUPS_SERVERROOT");
    archivos.emplace_back(std::filesystem::path(raiz && *raiz ? raiz : "/etc/cups") / "lpoptions");
    for (const auto& archivo : archivos)
        if (std::string nombre = DefaultDeLpoptions(archivo); !nombre.empty()) return {nombre, "el archivo " + archivo.string()};
    return {};
}

}  // namespace

// Takes the default from CUPS's own list, then checks from the broadest cause to the narrowest: no
// server, a named default that does not exist, no queues, no default, and last a queue that
// refuses jobs or is stopped.
std::string ColaPredeterminada() {
    cups_dest_t* destinos = nullptr;
    const int cantidad = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinos);
    std::string nombre;
    // A null name asks for the queue marked as default. The name is copied out, and the lookup
    // below done, before cupsFreeDests frees the list.
    if (cups_dest_t* d = cupsGetDest(nullptr, nullptr, cantidad, destinos)) nombre = d->name;
    // A default named by the user that is not a queue: said as lp says it, never another queue.
    const PredeterminadaNombrada nombrada = BuscoPredeterminadaNombrada();
    const bool nombradaExiste =
        !nombrada.Nombre.empty() && cupsGetDest(nombrada.Nombre.c_str(), nullptr, cantidad, destinos) != nullptr;
    cupsFreeDests(cantidad, destinos);
    // An empty list means either no queues or no server; only then is the connection tried.
    if (cantidad == 0 && !HayServidor()) throw ErrorTpx(std::string(MensajeSinServidor) + ".");
    if (!nombrada.Nombre.empty() && !nombradaExiste)
        throw ErrorTpx("La impresora predeterminada " + nombrada.Nombre + ", indicada en " + nombrada.Donde +
                       ", no existe en el sistema de impresión. Corrija " + nombrada.Donde +
                       " o elija una impresora que exista.");
    if (cantidad == 0) throw ErrorTpx("No hay ninguna impresora instalada.");
    if (nombre.empty()) throw ErrorTpx("No hay una impresora predeterminada.");
    VerificoQueAcepta(nombre);
    return nombre;
}

namespace {

// One job of a PDF document whose bytes `documento` hands over piece by piece: it returns false
// when a piece did not reach the print system, or when its own source failed (then it sets
// `falla`, and the job is cancelled with that message).
int EnvioDocumento(const std::string& cola, const std::string& titulo,
                   const std::vector<std::pair<std::string, std::string>>& opciones,
                   const std::function<bool(std::string& falla)>& documento) {
    cups_option_t* lista = nullptr;
    int cuantas = 0;
    // cupsAddOption may move the list, so it takes its address and returns the new count; both are
    // needed to free it once the job is made.
    for (const auto& [nombre, valor] : opciones) cuantas = cupsAddOption(nombre.c_str(), valor.c_str(), cuantas, &lista);
    const int trabajo = cupsCreateJob(CUPS_HTTP_DEFAULT, cola.c_str(), titulo.c_str(), cuantas, lista);
    cupsFreeOptions(cuantas, lista);
    // Builds the error and leaves the throw to the caller. The status comes as an argument because
    // LeoEstado makes a new request, which replaces cupsLastError. If that request fails, the
    // refusal is still told, without the queue's message.
    auto rechazo = [&](ipp_status_t estado) {
        std::string motivo = MotivoIpp(estado);
        if (estado == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS) {
            try {
                motivo += " (" + MotivoDado(LeoEstado(cola).Mensaje) + ")";
            } catch (const ErrorTpx&) {
            }
        }
        return ErrorTpx("La impresora " + cola + " no tomó el cupón: " + motivo + ".");
    };
    if (trabajo <= 0) throw rechazo(cupsLastError());

    // CONTINUE means the server is ready for the bytes; the final 1 marks the job's last document.
    bool entero = cupsStartDocument(CUPS_HTTP_DEFAULT, cola.c_str(), trabajo, titulo.c_str(), CUPS_FORMAT_PDF, 1) ==
                  HTTP_STATUS_CONTINUE;
    std::string fallaFuente;
    if (entero) entero = documento(fallaFuente);
    // Called even when the start or a piece failed: it ends the request and reads the server's
    // status, which can give the reason.
    const ipp_status_t fin = cupsFinishDocument(CUPS_HTTP_DEFAULT, cola.c_str());
    // The source's failure goes first: the print system may have taken a cut document without
    // complaint, so fin proves nothing here.
    if (!fallaFuente.empty()) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, cola.c_str(), trabajo, 0);  // no half document left to print
        throw ErrorTpx(fallaFuente);
    }
    if (!entero || Fallo(fin)) {
        // Read before cupsCancelJob2 makes its own request. A piece can fail while fin is a
        // success; if the last error is no failure either, INTERNAL stands in, so the message
        // never rests on a success code.
        const ipp_status_t estado = Fallo(fin) ? fin : cupsLastError();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, cola.c_str(), trabajo, 0);  // no half document left to print
        throw rechazo(Fallo(estado) ? estado : IPP_STATUS_ERROR_INTERNAL);
    }

    // Taken: unless the print system already cancelled or aborted it.
    ipp_t* pedido = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, UriCola(cola).c_str());
    ippAddInteger(pedido, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", trabajo);
    static const char* const atributos[] = {"job-state", "job-printer-state-message", "job-state-message"};
    ippAddStrings(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, atributos);
    Ipp respuesta(cupsDoRequest(CUPS_HTTP_DEFAULT, pedido, "/"));
    // The job is not cancelled here, since it may still print; its number in the message lets the
    // user look it up.
    if (!respuesta || Fallo(cupsLastError()))
        throw ErrorTpx("No se pudo saber si la impresora " + cola + " tomó el cupón (trabajo " +
                       std::to_string(trabajo) + "): " + MotivoIpp(cupsLastError()) + ".");
    const int estado = EnteroAtributo(respuesta.get(), "job-state", IPP_JSTATE_PENDING);
    // The state is asked once, without waiting for the paper: held, waiting, printing or done all
    // count as taken.
    if (estado == IPP_JSTATE_CANCELED || estado == IPP_JSTATE_ABORTED) {
        std::string mensaje = TextoAtributo(respuesta.get(), "job-printer-state-message");
        if (mensaje.empty()) mensaje = TextoAtributo(respuesta.get(), "job-state-message");
        throw ErrorTpx("La impresora " + cola + " no imprimió el cupón: el trabajo " + std::to_string(trabajo) +
                       (estado == IPP_JSTATE_CANCELED ? " fue cancelado" : " fue abortado") + " (" +
                       MotivoDado(mensaje) + ").");
    }
    return trabajo;
}

}  // namespace

int EnvioPdf(const std::string& cola, const std::string& titulo, const std::string& pdf,
             const std::vector<std::pair<std::string, std::string>>& opciones) {
    return EnvioDocumento(cola, titulo, opciones, [&](std::string&) {
        // 150000 bytes go in pieces of 65536, 65536 and 18928; an empty string sends none. Memory
        // has no read errors, so falla stays empty and a false is the print system's.
        for (std::size_t desde = 0; desde < pdf.size(); desde += 65536) {
            const std::size_t largo = std::min<std::size_t>(65536, pdf.size() - desde);
            if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + desde, largo) != HTTP_STATUS_CONTINUE) return false;
        }
        return true;
    });
}

int EnvioArchivoPdf(const std::string& cola, const std::string& titulo, const std::filesystem::path& pdf,
                    const std::vector<std::pair<std::string, std::string>>& opciones) {
    // Opened before any job is made, so a file that cannot be opened leaves nothing in the queue.
    std::ifstream archivo(pdf, std::ios::binary);
    if (!archivo) throw ErrorTpx("No se puede leer el PDF " + pdf.string() + " para la impresora " + cola + ".");
    return EnvioDocumento(cola, titulo, opciones, [&](std::string& falla) {
        std::vector<char> pedazo(65536);
        for (;;) {
            // A short last read sets both the end and the fail flag, so its bytes are counted with
            // gcount and eof is looked at before the failure. A file of 70000 bytes gives 65536,
            // then 4464 with eof; one of exactly 65536 gives a second read of 0.
            archivo.read(pedazo.data(), static_cast<std::streamsize>(pedazo.size()));
            const std::streamsize leidos = archivo.gcount();
            if (leidos > 0 &&
                cupsWriteRequestData(CUPS_HTTP_DEFAULT, pedazo.data(), static_cast<std::size_t>(leidos)) != HTTP_STATUS_CONTINUE)
                return false;
            if (archivo.eof()) return true;
            // Failed without reaching the end: a real read error. Setting falla makes
            // EnvioDocumento cancel the job and throw this text.
            if (!archivo) {
                falla = "No se pudo leer el PDF " + pdf.string() + " para la impresora " + cola + ".";
                return false;
            }
        }
    });
}

}  // namespace tpx
