#pragma once
// The commands answered without a window, each given the command line as read and the
// program's environment; each returns its exit code and tells a failure on stderr in one line.
#include <string>
#include <vector>

namespace tpx {

struct EntornoPrograma;
struct LineaComandos;
struct PerfilLey;

// Exit code of a long command stopped by Ctrl+C.
inline constexpr int SalidaInterrumpida = 130;

int OrdenBase(const LineaComandos& l, EntornoPrograma& entorno);
int OrdenDemo(const LineaComandos& l, EntornoPrograma& entorno);
int OrdenVincular(const LineaComandos& l, EntornoPrograma& entorno);
int OrdenCupon(const LineaComandos& l, EntornoPrograma& entorno);
// "tpx talonario ...": 0 when every installment was built, 2 when some were skipped.
int OrdenTalonario(const LineaComandos& l, EntornoPrograma& entorno);
// "tpx lote ...": 0 when every plan was built whole, 2 when some installment or plan was not.
int OrdenLote(const LineaComandos& l, EntornoPrograma& entorno);
// "tpx historial [--ley L] [--presentacion N] [--desde AAAA-MM-DD] [--hasta AAAA-MM-DD] [--csv ARCHIVO]":
// the register's rows, newest first, one line each on stdout or all of them in a CSV file.
int OrdenHistorial(const LineaComandos& l, EntornoPrograma& entorno);
// "tpx plantilla verificar [ARCHIVO]": the template check's report; 0 when it passes, else 1.
int OrdenPlantilla(const LineaComandos& l, EntornoPrograma& entorno);
// "tpx registro servidor CONEXION | estado | enviar | local": where the register of issued copies is
// kept (the office's PostgreSQL server or the local database), its state, and sending what waits.
int OrdenRegistro(const LineaComandos& l, EntornoPrograma& entorno);

// "tpx verificar (--linea DIGITOS | --bloque TEXTO | --imagen ARCHIVO) [--json]": the presented
// coupon against the register and today's files (exit codes in LineaComandos.h).
int OrdenVerificar(const LineaComandos& l, EntornoPrograma& entorno);

// Runs the command of `l` (not the desktop program) with the program's environment; returns the
// exit code (SalidaUso for a command no handler answers). Failures are told on stderr in one line.
int EjecutoOrden(const LineaComandos& l, EntornoPrograma& entorno);

// The commands a handler answers, in the command table's order of the handlers.
std::vector<std::string> OrdenesAtendidas();

// The law named by its number as typed ("4798"); nullptr for any other text.
const PerfilLey* PerfilDeTexto(const std::string& texto);

}  // namespace tpx
