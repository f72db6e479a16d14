#pragma once
// A coupon brought to the counter, read back from its payment line or its PDF417 block: whether
// the office issued it (the register's copies with that very line) and whether it still holds
// (what the coupon run would print today from the files), and if not, what changed.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Error.h"
#include "common/Moneda.h"
#include "common/Valor.h"
#include "db/Historial.h"
#include "ley/Solicitud.h"

namespace tpx {

class BaseDatos;
struct PerfilLey;

// What was presented is no coupon of this program (or could not be read): the text says why.
class ErrorCuponIlegible : public ErrorTpx {
public:
    using ErrorTpx::ErrorTpx;
};

// The fields a presented coupon carries.
struct CuponLeido {
    bool DeBloque = false;   // read from the PDF417 block, else from the payment line
    std::string LineaPago;   // its payment line (from a block, the one the same coupon carries)
    std::string Bloque;      // the block as read (UTF-8); empty from a line
    std::string CuitDigitos;
    std::int64_t Cuota = 0;
    std::int64_t Presentacion = 0;
    std::int64_t TotalCentavos = 0;
    Fecha Vencimiento;
    // Only the block carries these.
    std::string Nombre;  // 30 characters, blanks kept
    std::array<std::int64_t, 11> RubrosCentavos{};
    std::int64_t InteresCentavos = 0;
};

// The readings of a payment line: 45 digits, 46 from installment 100 on or for a plan of 7
// digits, the reader's trailing "0" of code set C allowed. More than one reading only when the
// digits fit two layouts (installment or plan one digit longer); the plans decide. Blanks around
// are ignored. ErrorCuponIlegible naming the fault when no layout fits.
std::vector<CuponLeido> LeoLineaPago(std::string_view texto);

// The readings of a PDF417 data block (UTF-8, or the symbol's single-byte CP1252): 229
// characters, one or two more for a longer installment or plan. ErrorCuponIlegible otherwise.
std::vector<CuponLeido> LeoBloquePDF417(std::string_view texto);

// One line of the comparison: the field, as the paper has it and as the program would print it today.
struct RenglonComparacion {
    std::string Campo;
    std::string EnPapel;
    std::string Hoy;
    bool Igual = true;
};

enum class EstadoCupon {
    Vigente,          // on the register and every field is what the program prints today
    Cambiado,         // on the register, but something changed since
    FueraDeRegistro,  // no copy went out with this payment line
};

struct VerificacionCupon {
    CuponLeido Leido;
    std::vector<int> Leyes;            // the laws whose plan has this number and CUIT
    const PerfilLey* Perfil = nullptr; // the law compared (the first of them)
    std::vector<CopiaEmitida> Copias;  // the register's copies with this payment line, newest first
    bool InteresEnPapel = false;       // the paper's total carries the financing interest
    // Today: the coupon the run would build, or why none.
    Rechazo RechazoHoy = Rechazo::Ninguno;
    bool HayCuponHoy = false;
    Moneda TotalHoy;
    Fecha VencimientoHoy;
    bool InteresHoy = false;
    std::string LineaHoy;
    std::string BloqueHoy;
    std::vector<RenglonComparacion> Renglones;
    std::vector<std::string> Cambios;  // what changed, in words; empty when the paper holds

    bool EnRegistro() const { return !Copias.empty(); }
    bool Vale() const { return HayCuponHoy && Cambios.empty(); }
    EstadoCupon Estado() const;
    // The verdict in one line: "El cupón figura en el registro y sigue valiendo." ...
    std::string Veredicto() const;
};

struct PedidoVerificacion {
    BaseDatos& Base;
    std::vector<const PerfilLey*> Leyes;  // the laws whose tables are attached
    Fecha Hoy = Fecha::Hoy();
    std::filesystem::path CarpetaPrograma = {};
    // "Con Int. de Financiación" as the program asks it (the window and "tpx cupon" always do):
    // today's coupon is the one they would print, the law's days deciding the rest.
    bool ConInteres = true;
    // The register's copies with a payment line; the local register when not set.
    std::function<std::vector<CopiaEmitida>(const std::string&)> CopiasDeLinea = {};
};

// Compares the readings (one coupon) with the register and with today's files, through the same
// checks and coupon run a print goes through, nothing stored. ErrorTpx when the files or the
// register cannot be read.
VerificacionCupon VerificoCuponPresentado(const PedidoVerificacion& pedido, const std::vector<CuponLeido>& lecturas);

// The copy's line for the comparison: "16/12/2026 10:32, ana en caja1, impresión, Caja_1, trabajo 12".
std::string DescripcionCopia(const CopiaEmitida& c);

}  // namespace tpx
