#pragma once
// The office register: the register of issued coupons kept on a PostgreSQL server that the PCs of
// an office share, with each PC's local database as the place every row is written first.
//
// With no server configured nothing changes: the register is the local database's `Historial`.
// With one, every row still goes to the local database first (in the print's own transaction),
// under an identifier unique across PCs, and is then sent in batches; the server keeps a row once
// under that identifier (a resend is harmless) and stamps its own arrival time, by which lists
// are ordered. Reads (Historial.h) take the server's rows plus this PC's rows that still wait, or
// this PC's rows alone when the server cannot be reached.
//
// No call waits on the server for more than its deadline (about 2 s for a print): every connection,
// query and reply is waited for with poll() against a deadline, and a late server is dropped.
// Passwords never pass through here: a connection string with one is refused, and libpq reads
// ~/.pgpass, pg_service.conf or the server's own authentication.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tpx {

class BaseDatos;
struct CopiaEmitida;
struct FiltroHistorial;

// The version of the register's tables on the server this program writes (table tpx_esquema).
inline constexpr int VersionEsquemaServidor = 2;

// How long a print or a lookup waits for the server at most.
inline constexpr std::chrono::milliseconds EsperaServidor{2000};

// The server's schema steps: step i brings version i to i + 1. paquete/registro-servidor.sql holds
// the same statements, with the clerks' role.
const std::vector<std::string>& PasosEsquemaServidor();

// What `tpx registro estado` and the register window tell.
struct EstadoRegistro {
    std::string Conexion;                     // empty: the local register only
    bool Consultado = false;                  // the server was asked
    bool Responde = false;                    // and answered, with its tables in order
    std::string Falla;                        // why it did not, in Spanish, naming the server
    std::int64_t PorEnviar = 0;               // this PC's rows not yet on the server
    std::optional<std::int64_t> UltimoEnvio;  // when the last batch went (UTC seconds)
};

// Points this installation at a server. The connection string (libpq's, or "service=NAME") must
// hold no password. The server is asked first: its tables are created or brought up to date (one
// transaction) when the role may, a newer version is refused; then the string is kept in the local
// database and the waiting rows are sent. ErrorTpx in Spanish naming the server otherwise; nothing
// is kept then.
void ConfiguroServidor(BaseDatos& base, const std::string& conexion);
// Back to the local register; the rows stay where they are.
void VuelvoALocal(BaseDatos& base);
// The connection string in use, empty for none.
std::string ConexionConfigurada(BaseDatos& base);

EstadoRegistro EstadoDelRegistro(BaseDatos& base, bool preguntarServidor);

struct ResultadoEnvio {
    std::int64_t Enviadas = 0;
    std::int64_t Quedan = 0;  // still waiting on this PC
    std::string Falla;        // why some wait, empty when all went (or there is no server)
};
// Sends this PC's waiting rows, batch by batch, within `plazo`. Never throws: a server that is away
// leaves the rows waiting and says why. Nothing to do without a server.
ResultadoEnvio EnvioPendientes(BaseDatos& base, std::chrono::milliseconds plazo = EsperaServidor);

// One line for the status line after a print, empty when nothing waits:
// "3 ejemplares esperan para ir al servidor del registro (...)."
std::string AvisoPorEnviar(const ResultadoEnvio& r);

// ---- For the register's reads (Historial.cpp) ----
// An identifier for a new row, unique across PCs: 128 random bits as 32 hex digits.
std::string NuevoIdentificador();

// Whether a server is configured for this database (cached for the life of the connection).
bool ConServidor(BaseDatos& base);
// The last read of the register fell back to this PC's rows: the server did not answer.
bool LecturaSoloLocal(BaseDatos& base);
void MarcoLectura(BaseDatos& base, bool soloLocal, const std::string& falla = {});
// Why, in Spanish, naming the server.
std::string FallaLectura(BaseDatos& base);

// The server's reads; each throws ErrorTpx (server named) when the server does not answer in time.
std::optional<CopiaEmitida> UltimaCopiaServidor(BaseDatos& base, int ley, std::int64_t presentacion,
                                                std::int64_t cuota);
std::map<std::int64_t, std::int64_t> SalidasDelPlanServidor(BaseDatos& base, int ley, std::int64_t presentacion);
// Rows newest first (server arrival), `cadaUna` returns false to stop. `desde` and `hasta` are the
// filter's days as UTC seconds (the first moment in, the first moment out).
void RecorroServidor(BaseDatos& base, const FiltroHistorial& filtro, std::optional<std::int64_t> desde,
                     std::optional<std::int64_t> hasta, const std::function<bool(const CopiaEmitida&)>& cadaUna);
// Rows with this payment line, newest first: a coupon brought to the counter is looked up by it.
std::vector<CopiaEmitida> CopiasPorLineaPagoServidor(BaseDatos& base, const std::string& linea);

// The link's state kept with the local database's connection (BaseDatos holds it).
class EnlaceServidor;

}  // namespace tpx
