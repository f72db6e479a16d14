/*
 * Sends the confirmed rows of the local Historial table to a shared PostgreSQL table,
 * tpx_historial, and answers lookups from that table. One EnlaceServidor hangs from the BaseDatos
 * object; it is made on first use from the stored connection string, and an empty string means
 * there is no server. Reads go through Leo, which checks the schema, runs the statement within one
 * deadline and, after a failure, lets reads skip the server for a while. Sending goes through
 * EnvioPendientes, which stores a batch on the server before it marks the local rows as sent.
 * Verifico must precede work on the tables, because it creates or upgrades them.
 */
#include "db/RegistroOficina.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/Error.h"
#include "common/Formato.h"
#include "common/Nombres.h"
#include "db/BaseDatos.h"
#include "db/CopiaEmitida.h"

namespace tpx {

using Reloj = std::chrono::steady_clock;

namespace {

// The server's tables. Each step is one transaction's worth; the version row says how far a
// server went. Arrival is the server's clock: the PCs' clocks differ.
const std::vector<std::string> Pasos{
    // 0 -> 1: the register and its version.
    "CREATE TABLE tpx_esquema (version integer NOT NULL);\n"
    "INSERT INTO tpx_esquema (version) VALUES (0);\n"
    "CREATE TABLE tpx_historial (\n"
    "  id text PRIMARY KEY CHECK (id ~ '^[0-9a-f]{32}$'),\n"
    "  llegada timestamptz NOT NULL DEFAULT clock_timestamp(),\n"
    "  momento timestamptz NOT NULL,\n"
    "  usuario text NOT NULL,\n"
    "  maquina text NOT NULL,\n"
    "  ley integer NOT NULL,\n"
    "  presentacion bigint NOT NULL,\n"
    "  cuota bigint NOT NULL,\n"
    "  copia text NOT NULL,\n"
    "  via text NOT NULL,\n"
    "  impresora text,\n"
    "  trabajo integer,\n"
    "  archivo text,\n"
    "  total bigint NOT NULL,\n"
    "  vencimiento date,\n"
    "  interes boolean NOT NULL,\n"
    "  linea_pago text NOT NULL\n"
    ");\n"
    "CREATE INDEX tpx_historial_cuota ON tpx_historial (ley, presentacion, cuota, llegada, id);\n"
    "CREATE INDEX tpx_historial_llegada ON tpx_historial (llegada, id);\n",
    // 1 -> 2: a coupon brought to the counter is looked up by its payment line.
    "CREATE INDEX tpx_historial_linea_pago ON tpx_historial (linea_pago);\n",
};

// Who the clerks are: they may add and read rows, never change or remove one.
const char* const Permisos =
    "DO $$ BEGIN\n"
    "  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tpx_mostrador') THEN\n"
    "    GRANT SELECT ON tpx_esquema TO tpx_mostrador;\n"
    "    GRANT SELECT, INSERT ON tpx_historial TO tpx_mostrador;\n"
    "  END IF;\n"
    "END $$;\n";

// CopiaDeServidor and the paging in RecorroServidor read these columns by position, 0 to 17, so
// adding or moving one here means changing the numbers there. Arrival comes twice: as whole
// seconds for the copy (16) and as full text for the paging position (17).
const char* const ColumnasServidor =
    "id, extract(epoch from momento)::bigint, usuario, maquina, ley, presentacion, cuota, copia, via, impresora, "
    "trabajo, archivo, total, to_char(vencimiento, 'YYYY-MM-DD'), interes, linea_pago, "
    "extract(epoch from llegada)::bigint, llegada::text";

// A PGresult is allocated by libpq and must be released with PQclear, not delete.
struct BorroResultado {
    void operator()(PGresult* r) const { PQclear(r); }
};
using ResultadoPg = std::unique_ptr<PGresult, BorroResultado>;

// The server as the messages name it: the connection string (it holds no password).
std::string NombreServidor(const std::string& conexion) {
    return "el servidor del registro (" + TextoVisible(conexion, 200) + ")";
}

// libpq's own words, one line, after ours.
std::string TextoLibpq(const char* texto) {
    // Takes a null text as empty. Line breaks and tabs become spaces and the trailing ones go, so
    // "a\nb\n" ends as "a b".
    std::string t = texto ? texto : "";
    for (char& c : t)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return TextoVisible(t, 300);
}

}  // namespace

// One connection to the server, every wait bounded by a deadline. A connection that failed is
// dropped; the next call makes a new one.
class EnlaceServidor {
public:
    explicit EnlaceServidor(std::string conexion) : conexion_(std::move(conexion)) {}
    ~EnlaceServidor() { Suelto(); }

    const std::string& Conexion() const { return conexion_; }
    std::string Nombre() const { return NombreServidor(conexion_); }
    // The same, to begin a sentence.
    std::string Sujeto() const { return "E" + Nombre().substr(1); }

    // Runs one statement (values bound to $1, $2...) and returns its last result. ErrorTpx naming the
    // server when it cannot be reached, is late or refuses. A connection kept from before that
    // turns out dead is replaced once.
    ResultadoPg Ejecuto(const std::string& sql, const std::vector<std::optional<std::string>>& valores,
                        Reloj::time_point limite) {
        // Taken before Conecto, which would make conn_ non-null in any case. A failure on a
        // connection just made is reported at once; one on a kept connection may only mean that it
        // died while idle.
        const bool reusada = conn_ != nullptr;
        try {
            Conecto(limite);
            return Envio(sql, valores, limite);
        } catch (const ErrorConexion&) {
            // A lost connection does not tell whether the server ran the statement, so what is
            // sent through here must bear running twice. A refusal is a plain ErrorTpx and passes
            // by this handler: the connection is kept and nothing is repeated.
            Suelto();
            if (!reusada || Reloj::now() >= limite) throw;
        }
        Conecto(limite);
        return Envio(sql, valores, limite);
    }

    // The tables are there at this program's version: made or brought up to date when the role may.
    void Verifico(Reloj::time_point limite) {
        // The check holds for as long as the connection does: Suelto clears the mark, so a new
        // connection is checked again.
        if (verificado_ && conn_) return;
        ResultadoPg r = Ejecuto("SELECT to_regclass('tpx_esquema') IS NOT NULL", {}, limite);
        int version = 0;
        // to_regclass gives NULL for a table that does not exist instead of an error, and libpq
        // writes a true boolean as "t". Without the table the version stays 0.
        if (std::string(PQgetvalue(r.get(), 0, 0)) == "t") {
            ResultadoPg v = Ejecuto("SELECT max(version) FROM tpx_esquema", {}, limite);
            version = std::atoi(PQgetvalue(v.get(), 0, 0));
        }
        // An older program must not write to tables whose later steps it does not know, so it
        // stops here instead of going on.
        if (version > VersionEsquemaServidor)
            throw ErrorTpx("Las tablas del registro en " + Nombre() + " son de la versión " + std::to_string(version) +
                           ", más nueva que la de este programa (" + std::to_string(VersionEsquemaServidor) +
                           "): actualice el programa en esta PC. Los ejemplares quedan anotados en esta PC.");
        if (version < VersionEsquemaServidor) Actualizo(limite);
        verificado_ = true;
    }

    // The latest failure, to skip a server that did not answer a moment ago.
    std::optional<Reloj::time_point> UltimaFalla;
    // The message of that failure, thrown again as it was to the reads that skip the server.
    std::string TextoFalla;
    // This and FallaLectura are not used by the link itself. MarcoLectura sets them and the
    // functions of the same purpose below read them; as they live in the link, a newly configured
    // server starts with both clear.
    bool LecturaLocal = false;
    std::string FallaLectura;

private:
    // Tells a connection that is lost, late or cannot be made from a statement the server refused.
    // Ejecuto retries the first kind alone, and callers outside catch both as ErrorTpx.
    struct ErrorConexion : ErrorTpx {
        using ErrorTpx::ErrorTpx;
    };

    // Can be called with no connection. Both marks are reset so that the next Conecto starts from
    // nothing and the next Verifico asks again.
    void Suelto() {
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        verificado_ = false;
    }

    // Waits until the socket can be read or written, or the deadline passes.
    bool Espero(bool escribir, Reloj::time_point limite) {
        for (;;) {
            // Worked out again on each round, so a wait interrupted by a signal does not stretch
            // the deadline. The count is cut to whole milliseconds: with 0.9 ms left it is 0 and
            // the wait is over.
            const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
            if (falta <= 0) return false;
            // The socket is asked for each time because libpq may change it while connecting, for
            // example when it moves on to another address.
            pollfd p{PQsocket(conn_), static_cast<short>(escribir ? POLLOUT : POLLIN), 0};
            const int n = poll(&p, 1, static_cast<int>(falta));
            // An error or hang-up on the socket also counts as ready; the libpq call that follows
            // reports it.
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
        }
    }

    // The connection cannot be kept after a late answer: the reply could still arrive and be in
    // the way of the next statement.
    [[noreturn]] void Tarde() {
        Suelto();
        throw ErrorConexion(Sujeto() + " no respondió a tiempo.");
    }

    void Conecto(Reloj::time_point limite) {
        if (conn_) return;
        // The last argument of the call, 1, makes libpq expand "dbname" when it holds a whole
        // connection string, so conexion_ may be "host=... dbname=..." or "service=...". The
        // application name is a fallback: one set in the string wins.
        const char* claves[] = {"fallback_application_name", "dbname", nullptr};
        const char* valores[] = {"tpx", conexion_.c_str(), nullptr};
        conn_ = PQconnectStartParams(claves, valores, 1);
        if (!conn_) throw ErrorConexion("No hay memoria para conectarse con " + Nombre() + ".");
        // libpq asks that the first wait be for writing, before PQconnectPoll has been called at
        // all. From then on each call says which way to wait.
        PostgresPollingStatusType estado = PGRES_POLLING_WRITING;
        while (PQstatus(conn_) != CONNECTION_BAD && estado != PGRES_POLLING_OK && estado != PGRES_POLLING_FAILED) {
            if (!Espero(estado == PGRES_POLLING_WRITING, limite)) Tarde();
            estado = PQconnectPoll(conn_);
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            // Copied before Suelto, because the text belongs to the connection being closed.
            const std::string motivo = TextoLibpq(PQerrorMessage(conn_));
            Suelto();
            throw ErrorConexion("No se pudo conectar con " + Nombre() + ": " + motivo);
        }
        // Without this, sending a large statement could block inside libpq, out of reach of the
        // deadline kept by Espero.
        PQsetnonblocking(conn_, 1);
    }

    ResultadoPg Envio(const std::string& sql, const std::vector<std::optional<std::string>>& valores,
                      Reloj::time_point limite) {
        // The pointers refer to the strings in valores, which outlive the call. A null pointer is
        // how libpq takes an SQL NULL, so an absent value and an empty text stay different.
        std::vector<const char*> punteros;
        for (const auto& v : valores) punteros.push_back(v ? v->c_str() : nullptr);
        // Without values, the simple protocol: it takes several statements in one text.
        const int enviada = punteros.empty() ? PQsendQuery(conn_, sql.c_str())
                                             : PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(punteros.size()),
                                                                 nullptr, punteros.data(), nullptr, nullptr, 0);
        if (!enviada) Caida();
        // PQflush gives 1 while data is still to be sent, 0 when all has gone and -1 on failure.
        // Input is consumed between rounds so that what the server has already sent does not pile
        // up.
        for (int f; (f = PQflush(conn_)) != 0;) {
            if (f < 0) Caida();
            if (!Espero(true, limite)) Tarde();
            if (!PQconsumeInput(conn_)) Caida();
        }
        ResultadoPg ultimo;
        for (;;) {
            // PQgetResult would block while the reply is incomplete, so it is called once PQisBusy
            // says that it will not.
            while (PQisBusy(conn_)) {
                if (!Espero(false, limite)) Tarde();
                if (!PQconsumeInput(conn_)) Caida();
            }
            // Results must be taken until the null one, or libpq accepts no further statement.
            // Keeping the last is enough to see a failure: in a text of several statements the
            // server stops at the first error, and that error is then the last result.
            PGresult* r = PQgetResult(conn_);
            if (!r) break;
            ultimo.reset(r);
        }
        if (!ultimo) Caida();
        const ExecStatusType estado = PQresultStatus(ultimo.get());
        if (estado == PGRES_COMMAND_OK || estado == PGRES_TUPLES_OK) return ultimo;
        // A bad result with a dead connection is a loss and may be retried; with a live one it is
        // a refusal, and the connection stays usable.
        if (PQstatus(conn_) != CONNECTION_OK) Caida();
        const char* sqlstate = PQresultErrorField(ultimo.get(), PG_DIAG_SQLSTATE);
        const std::string codigo = sqlstate ? sqlstate : "";
        const std::string motivo = TextoLibpq(PQresultErrorMessage(ultimo.get()));
        // 42501 is the SQLSTATE for insufficient privilege. It gets a message of its own because
        // the cure is a role, not a new attempt.
        if (codigo == "42501")
            throw ErrorTpx("El usuario " + TextoVisible(PQuser(conn_) ? PQuser(conn_) : "", 60) + " no tiene permiso en " +
                           Nombre() + " para esa operación (pida al administrador el rol tpx_mostrador): " + motivo);
        throw ErrorTpx(Sujeto() + " rechazó la operación: " + motivo);
    }

    // For a connection that broke in the middle of a statement. The reason is copied before the
    // connection that owns it is closed.
    [[noreturn]] void Caida() {
        const std::string motivo = TextoLibpq(PQerrorMessage(conn_));
        Suelto();
        throw ErrorConexion("Se perdió la conexión con " + Nombre() + ": " + motivo);
    }

    void Actualizo(Reloj::time_point limite) {
        // One transaction, with a lock so two PCs starting at once do not both create the tables.
        int version = 0;
        // Only the opening text goes through Ejecuto, which may reconnect. The rest uses Envio
        // directly: after a reconnection the transaction and its lock would be gone, and the steps
        // would run outside them.
        try {
            ResultadoPg hay = Ejecuto("BEGIN; SELECT pg_advisory_xact_lock(74797); "
                                      "SELECT to_regclass('tpx_esquema') IS NOT NULL",
                                      {}, limite);
            // The version is read again under the lock. If another PC did the upgrade while this
            // one waited, no steps are left and the transaction just commits.
            if (std::string(PQgetvalue(hay.get(), 0, 0)) == "t") {
                ResultadoPg v = Envio("SELECT max(version) FROM tpx_esquema", {}, limite);
                version = std::atoi(PQgetvalue(v.get(), 0, 0));
            }
            // The entry at index v takes the tables from version v to v + 1, so Pasos needs at
            // least VersionEsquemaServidor entries. With a target of 2, a server at 1 gets the
            // second entry alone and an empty one gets both.
            std::string pasos;
            for (int v = version; v < VersionEsquemaServidor; ++v) pasos += Pasos[static_cast<std::size_t>(v)];
            // The grants come after the steps because they name tables that the first step
            // creates. The version row changes in the same transaction, so it cannot disagree with
            // the tables.
            if (!pasos.empty())
                Envio(pasos + Permisos + "UPDATE tpx_esquema SET version = " + std::to_string(VersionEsquemaServidor) +
                          ";",
                      {}, limite);
            Envio("COMMIT", {}, limite);
        } catch (const ErrorConexion&) {
            // Nothing to roll back by hand: the connection is already closed, and the server
            // discards its open transaction.
            throw;
        } catch (const ErrorTpx& e) {
            // After a refused statement the transaction stays open and failed until it is rolled
            // back. A failure of the ROLLBACK itself is swallowed so that the first reason is the
            // one reported.
            try {
                if (conn_) Envio("ROLLBACK", {}, limite);
            } catch (...) {
            }
            throw ErrorTpx("No se pudieron " + std::string(version == 0 ? "crear" : "poner al día") +
                           " las tablas del registro en " + Nombre() +
                           "; quedaron como estaban. El administrador las crea con \"tpx registro servidor\" o con "
                           "el archivo registro-servidor.sql del paquete. " + e.what());
        }
    }

    std::string conexion_;
    PGconn* conn_ = nullptr;
    bool verificado_ = false;
};

namespace {

// Skip a server that failed this recently, for reads (a print is not held up twice).
constexpr auto Pausa = std::chrono::seconds(30);

// No row means that no server was configured, which callers treat like an empty string.
std::optional<std::string> LeoConexion(BaseDatos& base) {
    Resultado r = base.AbrirResultado("SELECT cConexion FROM RegistroServidor WHERE nId = 1");
    if (r.Fin()) return std::nullopt;
    return r.Campo("cConexion").ATexto();
}

// The link of this database's connection, made when first asked (null without a server).
EnlaceServidor* Enlace(BaseDatos& base) {
    // A link with an empty string is kept too, so a PC without a server does not read the
    // configuration on each call. For that reason ConfiguroServidor and VuelvoALocal must replace
    // or drop the link when they change the row.
    std::shared_ptr<EnlaceServidor>& e = base.Enlace();
    if (!e) {
        const auto conexion = LeoConexion(base);
        e = std::make_shared<EnlaceServidor>(conexion.value_or(""));
    }
    return e->Conexion().empty() ? nullptr : e.get();
}

// Throws instead of returning null when there is no server, so callers that can do without one
// must ask ConServidor first.
EnlaceServidor& EnlaceParaLeer(BaseDatos& base, Reloj::time_point limite) {
    EnlaceServidor* e = Enlace(base);
    if (!e) throw ErrorTpx("No hay un servidor del registro configurado.");
    // A read 20 seconds after a failure gets the stored message without touching the network; one
    // after 31 seconds tries again. This throw does not renew UltimaFalla, so repeated reads do
    // not prolong the pause.
    if (e->UltimaFalla && Reloj::now() - *e->UltimaFalla < Pausa) throw ErrorTpx(e->TextoFalla);
    try {
        e->Verifico(limite);
    } catch (const ErrorTpx& falla) {
        // Noted here because Leo calls this function outside its own try block.
        e->UltimaFalla = Reloj::now();
        e->TextoFalla = falla.what();
        throw;
    }
    return *e;
}

// Runs a read, noting a failure so the next reads skip the server for a while.
ResultadoPg Leo(BaseDatos& base, const std::string& sql, const std::vector<std::optional<std::string>>& valores,
                std::chrono::milliseconds plazo = EsperaServidor) {
    // One deadline for connecting, checking the tables and running the statement, not one for
    // each.
    const auto limite = Reloj::now() + plazo;
    EnlaceServidor& e = EnlaceParaLeer(base, limite);
    try {
        ResultadoPg r = e.Ejecuto(sql, valores, limite);
        e.UltimaFalla.reset();
        return r;
    } catch (const ErrorTpx& falla) {
        e.UltimaFalla = Reloj::now();
        e.TextoFalla = falla.what();
        throw;
    }
}

// A null reads as 0; where the difference matters the caller asks PQgetisnull first, as
// CopiaDeServidor does for the print job.
std::int64_t Entero(const PGresult* r, int fila, int col) {
    return PQgetisnull(r, fila, col) ? 0 : std::strtoll(PQgetvalue(r, fila, col), nullptr, 10);
}

std::string Texto(const PGresult* r, int fila, int col) {
    return PQgetisnull(r, fila, col) ? std::string() : std::string(PQgetvalue(r, fila, col));
}

// Any text other than the three known ones, an empty one included, reads as Cupon.
ViaCopia ViaDeTexto(const std::string& t) {
    if (t == "reimpresion") return ViaCopia::Reimpresion;
    if (t == "talonario") return ViaCopia::Talonario;
    if (t == "lote") return ViaCopia::Lote;
    return ViaCopia::Cupon;
}

// The numbers are positions in ColumnasServidor, so `r` must come from a query that selects
// exactly that list.
CopiaEmitida CopiaDeServidor(const PGresult* r, int i) {
    CopiaEmitida c;
    c.Identificador = Texto(r, i, 0);
    c.Momento = Entero(r, i, 1);
    c.Usuario = Texto(r, i, 2);
    c.Maquina = Texto(r, i, 3);
    c.Ley = static_cast<int>(Entero(r, i, 4));
    c.Presentacion = Entero(r, i, 5);
    c.Cuota = Entero(r, i, 6);
    c.Copia = Texto(r, i, 7);
    c.Via = ViaDeTexto(Texto(r, i, 8));
    c.Impresora = Texto(r, i, 9);
    // Left as the structure starts it when null, so that "no job" does not turn into job 0.
    if (!PQgetisnull(r, i, 10)) c.Trabajo = static_cast<int>(Entero(r, i, 10));
    c.Archivo = Texto(r, i, 11);
    // The server keeps the total as a whole number of ten-thousandths: 125000 stands for 12.5.
    c.Total = Moneda::DesdeDiezmilesimos(Entero(r, i, 12));
    // A null date arrives here as empty text; Vencimiento is touched only when the text gives a
    // date.
    if (auto f = Fecha::DesdeIso(Texto(r, i, 13))) c.Vencimiento = *f;
    c.CondicionInteres = Texto(r, i, 14) == "t";
    c.LineaPago = Texto(r, i, 15);
    c.Llegada = Entero(r, i, 16);
    return c;
}

// Puts a backslash, the default escape of ILIKE, before the characters with a meaning in a
// pattern. A search for "a_1" becomes "a\_1" and does not match "ab1".
std::string ParteLiteral(const std::string& t) {
    std::string r;
    for (char c : t) {
        if (c == '%' || c == '_' || c == '\\') r += '\\';
        r += c;
    }
    return r;
}

// The same condition as the query in EnvioPendientes. Rows not confirmed are neither counted nor
// sent; the two must change together.
std::int64_t CuentoPorEnviar(BaseDatos& base) {
    Resultado r = base.AbrirResultado("SELECT count(*) AS n FROM Historial WHERE lEnviada = 0 AND lConfirmada = 1");
    return r.Fin() ? 0 : r.Campo("n").AEntero("n");
}

// A connection string that can be kept: libpq reads it, and it holds no password.
void VerificoConexion(const std::string& conexion) {
    if (conexion.empty()) throw ErrorTpx("Falta la conexión del servidor del registro (por ejemplo \"host=servidor dbname=tpx\" o \"service=tpx\").");
    char* error = nullptr;
    PQconninfoOption* opciones = PQconninfoParse(conexion.c_str(), &error);
    if (!opciones) {
        // libpq allocates this text, so it is copied and then freed with PQfreemem before the
        // throw.
        const std::string motivo = TextoLibpq(error);
        PQfreemem(error);
        throw ErrorTpx("La conexión \"" + TextoVisible(conexion, 200) + "\" no es válida: " + motivo);
    }
    // The list ends at an option with a null keyword. PQconninfoParse fills in just what the
    // string itself says, so a password set in the environment or in ~/.pgpass does not count
    // here.
    bool conClave = false;
    for (PQconninfoOption* o = opciones; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) conClave = true;
    // Freed before the possible throw below, which is why the finding is kept in a flag.
    PQconninfoFree(opciones);
    if (conClave)
        throw ErrorTpx("La conexión del servidor del registro no debe llevar la contraseña: el programa la guardaría "
                       "en su base. Póngala en ~/.pgpass (o en pg_service.conf con service=NOMBRE) y vuelva a "
                       "configurar la conexión sin ella.");
}

}  // namespace

const std::vector<std::string>& PasosEsquemaServidor() { return Pasos; }

// Sixteen random bytes written as 32 lowercase hexadecimal digits, the form that the CHECK on
// tpx_historial.id demands. The id is made without asking the server, and ON CONFLICT (id) relies
// on it to recognise a row sent twice.
std::string NuevoIdentificador() {
    unsigned char bytes[16];
    std::size_t leidos = 0;
    while (leidos < sizeof bytes) {
        const ssize_t n = getrandom(bytes + leidos, sizeof bytes - leidos, 0);
        if (n < 0) {
            // A signal may interrupt the call before it gives any bytes; that is not a failure.
            if (errno == EINTR) continue;
            throw ErrorTpx("No se pudo obtener un identificador al azar para el historial: " +
                           std::string(std::strerror(errno)));
        }
        leidos += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xAF gives "af".
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

bool ConServidor(BaseDatos& base) { return Enlace(base) != nullptr; }

// Looks at the link without making it: before the first use of the server the answer is false.
bool LecturaSoloLocal(BaseDatos& base) { return base.Enlace() && base.Enlace()->LecturaLocal; }

std::string FallaLectura(BaseDatos& base) { return base.Enlace() ? base.Enlace()->FallaLectura : std::string(); }

// Does nothing while there is no link, since the marks have nowhere to live.
void MarcoLectura(BaseDatos& base, bool soloLocal, const std::string& falla) {
    if (!base.Enlace()) return;
    base.Enlace()->LecturaLocal = soloLocal;
    base.Enlace()->FallaLectura = falla;
}

// Reads the stored row and not the link in memory.
std::string ConexionConfigurada(BaseDatos& base) { return LeoConexion(base).value_or(""); }

void ConfiguroServidor(BaseDatos& base, const std::string& conexion) {
    VerificoConexion(conexion);
    // The server first, with a longer wait than a print's: the administrator is there to see it.
    auto enlace = std::make_shared<EnlaceServidor>(conexion);
    // Throws if the server cannot be reached or its tables cannot be made ready, and then neither
    // the stored row nor the current link has changed.
    enlace->Verifico(Reloj::now() + std::chrono::seconds(15));
    // On a row that already exists only the connection changes; fUltimoEnvio keeps its value.
    base.Ejecutar("INSERT INTO RegistroServidor (nId, cConexion) VALUES (1, ?) "
                  "ON CONFLICT (nId) DO UPDATE SET cConexion = excluded.cConexion",
                  {Valor(conexion)});
    // The link just checked is kept, so the next use finds its connection open.
    base.Enlace() = enlace;
}

void VuelvoALocal(BaseDatos& base) {
    base.Ejecutar("DELETE FROM RegistroServidor");
    // Without this the link in memory would go on using the server whose row was deleted.
    base.Enlace().reset();
}

// The local part (connection, rows waiting, last sending) is filled in even when the server is not
// asked. A server failure comes back in Falla, not as an exception.
EstadoRegistro EstadoDelRegistro(BaseDatos& base, bool preguntarServidor) {
    EstadoRegistro e;
    e.Conexion = ConexionConfigurada(base);
    e.PorEnviar = CuentoPorEnviar(base);
    Resultado r = base.AbrirResultado("SELECT fUltimoEnvio FROM RegistroServidor WHERE nId = 1");
    if (!r.Fin() && !r.Campo("fUltimoEnvio").EsNulo()) e.UltimoEnvio = DesdeIsoUtc(r.Campo("fUltimoEnvio").ATexto());
    if (e.Conexion.empty() || !preguntarServidor) return e;
    e.Consultado = true;
    try {
        EnlaceServidor* enlace = Enlace(base);
        // Ends the pause after a failure, so the reads that follow try the server again.
        enlace->UltimaFalla.reset();
        const auto limite = Reloj::now() + EsperaServidor;
        enlace->Verifico(limite);
        // Needed because Verifico returns at once on a connection already checked, which does not
        // show that the server still answers.
        enlace->Ejecuto("SELECT 1", {}, limite);
        e.Responde = true;
    } catch (const ErrorTpx& falla) {
        e.Falla = falla.what();
    }
    return e;
}

// Failures derived from std::exception are returned in Falla rather than thrown. Batches finished
// before a failure stay sent and counted in Enviadas.
ResultadoEnvio EnvioPendientes(BaseDatos& base, std::chrono::milliseconds plazo) {
    ResultadoEnvio r;
    try {
        EnlaceServidor* enlace = Enlace(base);
        if (!enlace) return r;
        const auto limite = Reloj::now() + plazo;
        // Goes straight to the server, without the pause that reads respect, so a sending can find
        // out that the server is back.
        enlace->Verifico(limite);
        // Batches of the oldest waiting rows. Each batch is one statement: the server keeps all of it
        // or none, and a row it has already (sent before a crash on this side) is passed over.
        constexpr int Tanda = 500;
        for (;;) {
            // Read afresh on each round: the rows of the batch before are marked by now, so the
            // next oldest come up without an offset.
            Resultado filas = base.AbrirResultado(
                "SELECT nId, fMomento, cUsuario, cMaquina, nLey, nPresen, nCuota, cCopia, cVia, cImpresora, nTrabajo, "
                "cArchivo, nTotal, fVencim, lInteres, cLineaPago, cIdentificador FROM Historial "
                "WHERE lEnviada = 0 AND lConfirmada = 1 ORDER BY nId LIMIT ?",
                {Valor(static_cast<std::int64_t>(Tanda))});
            if (filas.Vacio()) break;
            std::string sql =
                "INSERT INTO tpx_historial (id, momento, usuario, maquina, ley, presentacion, cuota, copia, via, "
                "impresora, trabajo, archivo, total, vencimiento, interes, linea_pago) VALUES ";
            std::vector<std::optional<std::string>> valores;
            std::vector<Valor> enviadas;
            // Gives a value as text for libpq, with dates in ISO form. A null stays null instead
            // of becoming an empty text.
            auto texto = [&](const char* campo) -> std::optional<std::string> {
                const Valor& v = filas.Campo(campo);
                if (v.EsNulo()) return std::nullopt;
                if (v.EsFecha()) return v.AFecha(campo).Iso();
                return v.ATexto();
            };
            for (int i = 0; !filas.Fin(); filas.Siguiente(), ++i) {
                // Sixteen parameters a row: row 0 uses $1 to $16, row 1 $17 to $32. A full batch
                // has 500 x 16 = 8000, below the 65535 that one statement of the protocol can
                // carry; a larger Tanda or more columns must stay under that.
                const int b = i * 16;
                sql += i ? ", (" : "(";
                for (int k = 1; k <= 16; ++k) {
                    sql += "$" + std::to_string(b + k);
                    if (k == 2) sql += "::timestamptz";
                    sql += k < 16 ? ", " : ")";
                }
                // The values must follow the column list of the INSERT: id, moment, the twelve
                // fields of the loop, interest and payment line, 16 in all.
                valores.push_back(texto("cIdentificador"));
                valores.push_back(texto("fMomento"));
                for (const char* c : {"cUsuario", "cMaquina", "nLey", "nPresen", "nCuota", "cCopia", "cVia",
                                      "cImpresora", "nTrabajo", "cArchivo", "nTotal", "fVencim"})
                    valores.push_back(texto(c));
                valores.push_back(filas.Campo("lInteres").AEntero("lInteres") != 0 ? "t" : "f");
                valores.push_back(texto("cLineaPago"));
                enviadas.push_back(filas.Campo("nId"));
            }
            sql += " ON CONFLICT (id) DO NOTHING";
            enlace->Ejecuto(sql, valores, limite);
            // The server has them: marked here. A failure from here on only sends them again.
            Transaccion t(base);
            // Marks exactly the rows that were in the batch, by nId, so one confirmed in the
            // meantime stays waiting. The time of the last sending is saved in the same
            // transaction.
            for (const Valor& id : enviadas) base.Ejecutar("UPDATE Historial SET lEnviada = 1 WHERE nId = ?", {id});
            base.Ejecutar("UPDATE RegistroServidor SET fUltimoEnvio = ? WHERE nId = 1", {Valor(IsoUtc(std::time(nullptr)))});
            t.Confirmar();
            r.Enviadas += static_cast<std::int64_t>(enviadas.size());
            // A batch that is not full was the last. After a full one the loop goes on only if
            // there is time left; the rest waits for another call.
            if (static_cast<int>(enviadas.size()) < Tanda) break;
            if (Reloj::now() >= limite) break;
        }
        enlace->UltimaFalla.reset();
    } catch (const std::exception& e) {
        r.Falla = e.what();
        // Takes the link as it is instead of calling Enlace, which may read the database and throw
        // inside this handler. With the failure noted, the next reads skip the server.
        if (EnlaceServidor* enlace = base.Enlace().get()) {
            enlace->UltimaFalla = Reloj::now();
            enlace->TextoFalla = r.Falla;
        }
    }
    // Counted after a failure as well, so the notice can say how many rows wait. If the count
    // itself fails, Quedan keeps its starting value.
    try {
        r.Quedan = ConServidor(base) ? CuentoPorEnviar(base) : 0;
    } catch (const std::exception&) {
    }
    return r;
}

// Empty when nothing waits, even if the sending failed. One row gives "1 ejemplar espera..." and
// three give "3 ejemplares esperan...", closed by a full stop or by the reason of the failure.
std::string AvisoPorEnviar(const ResultadoEnvio& r) {
    if (r.Quedan <= 0) return {};
    return std::to_string(r.Quedan) +
           (r.Quedan == 1 ? " ejemplar espera" : " ejemplares esperan") +
           " en esta PC para ir al servidor del registro" + (r.Falla.empty() ? "." : ": " + r.Falla);
}

// The latest is the last to arrive at the server, with the id to settle ties. The index on (ley,
// presentacion, cuota, llegada, id) has that same order, so the server can read it backwards and
// stop at the first row.
std::optional<CopiaEmitida> UltimaCopiaServidor(BaseDatos& base, int ley, std::int64_t presentacion,
                                                std::int64_t cuota) {
    ResultadoPg r = Leo(base,
                        std::string("SELECT ") + ColumnasServidor +
                            " FROM tpx_historial WHERE ley = $1 AND presentacion = $2 AND cuota = $3 "
                            "ORDER BY llegada DESC, id DESC LIMIT 1",
                        {std::to_string(ley), std::to_string(presentacion), std::to_string(cuota)});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return CopiaDeServidor(r.get(), 0);
}

// For each instalment, the latest print moment in seconds since the epoch. An instalment without
// copies on the server has no entry in the map.
std::map<std::int64_t, std::int64_t> SalidasDelPlanServidor(BaseDatos& base, int ley, std::int64_t presentacion) {
    ResultadoPg r = Leo(base,
                        "SELECT cuota, extract(epoch from max(momento))::bigint FROM tpx_historial "
                        "WHERE ley = $1 AND presentacion = $2 GROUP BY cuota",
                        {std::to_string(ley), std::to_string(presentacion)});
    std::map<std::int64_t, std::int64_t> salidas;
    for (int i = 0; i < PQntuples(r.get()); ++i) salidas[Entero(r.get(), i, 0)] = Entero(r.get(), i, 1);
    return salidas;
}

// Hands the copies over page by page, so a failure on a later page throws after cadaUna has
// already received the earlier ones.
void RecorroServidor(BaseDatos& base, const FiltroHistorial& filtro, std::optional<std::int64_t> desde,
                     std::optional<std::int64_t> hasta, const std::function<bool(const CopiaEmitida&)>& cadaUna) {
    std::string donde = " WHERE true";
    std::vector<std::optional<std::string>> valores;
    // Each condition holds one '?', replaced by the number of the value just added. With Ley 5 and
    // Usuario "ana" the text is " WHERE true AND ley = $1 AND usuario ILIKE '%' || $2 || '%'", and
    // the values travel apart from the SQL.
    auto agrego = [&](const std::string& condicion, std::string valor) {
        valores.emplace_back(std::move(valor));
        std::string c = condicion;
        c.replace(c.find('?'), 1, "$" + std::to_string(valores.size()));
        donde += " AND " + c;
    };
    if (filtro.Ley) agrego("ley = ?", std::to_string(*filtro.Ley));
    if (filtro.Presentacion) agrego("presentacion = ?", std::to_string(*filtro.Presentacion));
    // The range includes `desde` and leaves out `hasta`, so adjoining periods do not share a row.
    if (desde) agrego("momento >= to_timestamp(?)", std::to_string(*desde));
    if (hasta) agrego("momento < to_timestamp(?)", std::to_string(*hasta));
    if (!filtro.Usuario.empty()) agrego("usuario ILIKE '%' || ? || '%'", ParteLiteral(filtro.Usuario));
    if (!filtro.Maquina.empty()) agrego("maquina ILIKE '%' || ? || '%'", ParteLiteral(filtro.Maquina));
    // Pages, newest arrival first, each after the last row of the one before.
    constexpr int Pagina = 2000;
    // Arrival and id of the last row handed over; empty before the first page. Going on from a row
    // instead of an offset keeps the pages steady: a copy that arrives meanwhile does not push
    // rows already seen into the next page.
    std::optional<std::pair<std::string, std::string>> antes;
    for (;;) {
        // A fresh copy for each page, so the position of an earlier page is not left among the
        // parameters.
        std::vector<std::optional<std::string>> parametros = valores;
        std::string sql = std::string("SELECT ") + ColumnasServidor + " FROM tpx_historial" + donde;
        if (antes) {
            parametros.emplace_back(antes->first);
            parametros.emplace_back(antes->second);
            sql += " AND (llegada, id) < ($" + std::to_string(parametros.size() - 1) + "::timestamptz, $" +
                   std::to_string(parametros.size()) + ")";
        }
        sql += " ORDER BY llegada DESC, id DESC LIMIT " + std::to_string(Pagina);
        // The first page waits as a lookup does; a server that answered it may take longer for the next.
        ResultadoPg r = Leo(base, sql, parametros, antes ? std::chrono::milliseconds(20000) : EsperaServidor);
        const int n = PQntuples(r.get());
        for (int i = 0; i < n; ++i) {
            // Uses the arrival as text, with its fractions. The whole seconds of column 16 would
            // skip or repeat rows that arrived within the same second.
            antes.emplace(Texto(r.get(), i, 17), Texto(r.get(), i, 0));
            // The caller stops the walk by returning false.
            if (!cadaUna(CopiaDeServidor(r.get(), i))) return;
        }
        // A short page is the last one. With exactly 2000 rows a second query runs, finds none and
        // ends here.
        if (n < Pagina) return;
    }
}

// Exact match on the whole payment line, newest arrival first; an empty list when the server has
// none.
std::vector<CopiaEmitida> CopiasPorLineaPagoServidor(BaseDatos& base, const std::string& linea) {
    ResultadoPg r = Leo(base,
                        std::string("SELECT ") + ColumnasServidor +
                            " FROM tpx_historial WHERE linea_pago = $1 ORDER BY llegada DESC, id DESC",
                        {linea});
    std::vector<CopiaEmitida> copias;
    for (int i = 0; i < PQntuples(r.get()); ++i) copias.push_back(CopiaDeServidor(r.get(), i));
    return copias;
}

}  // namespace tpx
