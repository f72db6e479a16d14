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

#include "common/Moneda.h"
#include "common/Valor.h"

namespace tpx {

class BaseDatos;

// How the copy left the program.
enum class ViaCopia {
    Cupon,        // the request window or "tpx cupon"
    Reimpresion,  // "Reimprimir" of the register's window
    Talonario,    // a booklet: one file or one job with many coupons
    Lote,         // a batch: one file per plan
};

// One copy that went out.
struct CopiaEmitida {
    std::int64_t Momento = 0;  // seconds since 1970-01-01 UTC
    std::string Usuario;       // login name
    std::string Maquina;       // host name
    int Ley = 0;
    std::int64_t Presentacion = 0;
    std::int64_t Cuota = 0;
    std::string Copia;  // the copy's label ("P/T.P.X.", "P/Contribuyente"; " " for a preview copy)
    ViaCopia Via = ViaCopia::Cupon;
    std::string Impresora;           // the print queue, empty when the copy went to a file
    std::optional<int> Trabajo;      // the print system's job number
    std::filesystem::path Archivo;   // the PDF, booklet or batch file, empty when it went to a queue
    Moneda Total;                    // the amount to pay
    Fecha Vencimiento;
    bool CondicionInteres = false;   // the financing interest is in the total (charged, not just asked)
    std::string LineaPago;           // the 45 digits of the payment line
};

// The login name and the host name of this process, for the rows it writes.
std::string UsuarioActual();
std::string MaquinaActual();
std::int64_t MomentoActual();

// Adds the rows; the caller's transaction, when there is one, holds them (the coupon's
// `Manchas` and its rows go together). ErrorTpx with the engine's reason otherwise.
void AnotoCopias(BaseDatos& base, const std::vector<CopiaEmitida>& copias);

// The latest row of the installment, if it went out before.
std::optional<CopiaEmitida> UltimaCopia(BaseDatos& base, int ley, std::int64_t presentacion, std::int64_t cuota);

// Every copy whose payment line is exactly `linea`, newest first: the coupon brought to the
// counter is one the office issued when it has any.
std::vector<CopiaEmitida> CopiasPorLineaPago(BaseDatos& base, const std::string& linea);

// The latest moment each installment of the plan went out (installment -> UTC seconds), in
// one statement: the request window marks its installments list with it.
std::map<std::int64_t, std::int64_t> UltimasSalidasDelPlan(BaseDatos& base, int ley, std::int64_t presentacion);

// What to list; an empty field does not filter. The dates are local calendar days, both ends in.
struct FiltroHistorial {
    std::optional<int> Ley;
    std::optional<std::int64_t> Presentacion;
    std::optional<Fecha> Desde;
    std::optional<Fecha> Hasta;
    std::string Usuario;
};

// The rows that pass, newest first, handed one by one (a million rows never sit in memory);
// `cuantas` stops after that many when above 0.
void RecorroHistorial(BaseDatos& base, const FiltroHistorial& filtro,
                      const std::function<void(const CopiaEmitida&)>& cadaUna, std::size_t cuantas = 0);

// A moment as local date and time, "16/12/2026 10:32".
std::string MomentoLocal(std::int64_t momento);
// The first moment (UTC seconds) of a local calendar day.
std::int64_t ComienzoDelDia(Fecha dia);

// Where the copy went, in words: "Caja_1, trabajo 12", or the file's path.
std::string LugarDeCopia(const CopiaEmitida& c);
// "impresión", "reimpresión", "talonario", "lote".
std::string NombreVia(ViaCopia via);

// The register as CSV (UTF-8, header line, CRLF line ends). No cell starts as a spreadsheet
// formula would (=, +, -, @, tab, carriage return): such a cell takes a leading apostrophe.
std::string EncabezadoCsvHistorial();
std::string FilaCsvHistorial(const CopiaEmitida& c);

}  // namespace tpx
