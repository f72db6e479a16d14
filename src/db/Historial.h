#pragma once
// The register of issued coupons ("Historial de cupones"): one row in the local database for
// each copy that went out (a job the print system took, a PDF that took its name, a booklet or
// batch file), with who, where and what.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/CopiaEmitida.h"

namespace tpx {

class BaseDatos;

// The login name and the host name of this process, for the rows it writes.
std::string UsuarioActual();
std::string MaquinaActual();
std::int64_t MomentoActual();

// Adds the rows; the caller's transaction, when there is one, holds them (the coupon's
// `Manchas` and its rows go together). ErrorTpx with the engine's reason otherwise.
void AnotoCopias(BaseDatos& base, const std::vector<CopiaEmitida>& copias);

// A booklet's or batch's rows are written as intended before its file takes its name and
// confirmed after it (column lConfirmada): a run killed in between leaves intended rows, which
// the next run confirms when their file is there and drops when it is not. Readers see
// confirmed rows only. Each copy without an identifier is given one here, and its confirmation
// finds its row by it. Returns the rows' ids; ErrorTpx with the engine's reason.
std::vector<std::int64_t> AnotoCopiasPrevistas(BaseDatos& base, std::vector<CopiaEmitida>& copias);
// Confirms them in one transaction, under the name the file took (`copias`' Archivo); a row
// dropped meanwhile (another process found its file not there yet) is written again, confirmed.
void ConfirmoCopias(BaseDatos& base, const std::vector<std::int64_t>& ids, const std::vector<CopiaEmitida>& copias);
// Drops intended rows whose file never took its name.
void DescartoCopiasPrevistas(BaseDatos& base, const std::vector<std::int64_t>& ids);
// Every intended row left by a killed run: confirmed when its file is there, dropped otherwise.
struct RevisionPrevistas {
    std::size_t Confirmadas = 0;
    std::size_t Descartadas = 0;
};
RevisionPrevistas RevisoCopiasPrevistas(BaseDatos& base);

// With a server configured (RegistroOficina.h), the reads below take the server's rows plus this
// PC's rows that still wait; when the server does not answer, this PC's rows alone, and
// LecturaSoloLocal(base) says so.

// The latest row of the installment, if it went out before.
std::optional<CopiaEmitida> UltimaCopia(BaseDatos& base, int ley, std::int64_t presentacion, std::int64_t cuota);

// Every copy whose payment line is exactly `linea`, newest first: the coupon brought to the
// counter is one the office issued when it has any.
std::vector<CopiaEmitida> CopiasPorLineaPago(BaseDatos& base, const std::string& linea);

// The latest moment each installment of the plan went out (installment -> UTC seconds), in
// one statement: the request window marks its installments list with it.
std::map<std::int64_t, std::int64_t> UltimasSalidasDelPlan(BaseDatos& base, int ley, std::int64_t presentacion);

// The rows that pass, newest first, handed one by one (a million rows never sit in memory);
// `cuantas` stops after that many when above 0.
void RecorroHistorial(BaseDatos& base, const FiltroHistorial& filtro,
                      const std::function<void(const CopiaEmitida&)>& cadaUna, std::size_t cuantas = 0);

// A moment as local date and time, "16/12/2026 10:32".
std::string MomentoLocal(std::int64_t momento);
// The first moment (UTC seconds) of a local calendar day.
std::int64_t ComienzoDelDia(Fecha dia);
// The first moment of the next local calendar day: the end, not included, of `dia`.
std::int64_t FinDelDia(Fecha dia);

// Where the copy went, in words: "Caja_1, trabajo 12", or the file's path.
std::string LugarDeCopia(const CopiaEmitida& c);
// "impresión", "reimpresión", "talonario", "lote".
std::string NombreVia(ViaCopia via);

// The register as CSV (UTF-8, header line, CRLF line ends). No cell starts as a spreadsheet
// formula would (=, +, -, @, tab, carriage return): such a cell takes a leading apostrophe.
std::string EncabezadoCsvHistorial();
std::string FilaCsvHistorial(const CopiaEmitida& c);

}  // namespace tpx
