#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/Valor.h"
#include "coupon/ValoresCupon.h"
#include "db/ModuloDbase.h"

namespace tpx {

class BaseDatos;
struct PerfilLey;

// What one coupon request needs besides its form values.
struct SolicitudCupon {
    BaseDatos& Base;
    const PerfilLey& Perfil;
    std::int64_t Presentacion = 0;
    std::int64_t Cuota = 0;
    std::filesystem::path CarpetaPrograma = {};  // where "mancha.bmp" is written
    bool ConInteres = true;                      // "Con Int. de Financiación": checked for the window's life
    Fecha Hoy = Fecha::Hoy();
    // Told when the PDF417 encoder rejects the block (the window shows "Falla").
    std::function<void()> AvisoFallaCodificacion = {};
};

// The coupon statement for the request's presentation and installment.
std::string ArmoSqlCupon(const PerfilLey& perfil, std::int64_t presentacion, std::int64_t cuota);

// Builds `SqlCupon` and opens it into `RsCupon`.
void AbroCupon(const SolicitudCupon& s, ValoresCupon& v);

// When the coupon statement gives no row, the reason in words (missing installment, missing
// locality ...). Always a failure: the coupon cannot be built.
[[noreturn]] void FallaSinRegistro(const SolicitudCupon& s);

// The balance statements of `CalculoSaldos`: balances per breakdown line, the detail's totals,
// and the sum of the 'ACT' or 'REC' rows that carry an action code.
std::string SqlSaldosPorLinea(const PerfilLey& perfil, std::int64_t presentacion);
std::string SqlTotalesDetalle(const PerfilLey& perfil, std::int64_t presentacion);
std::string SqlSumaCodigo(const PerfilLey& perfil, std::int64_t presentacion, const std::string& codigo);

// Splits the installment amount over lines 1 to 11 into `ImporteRubros`.
void CalculoSaldos(const SolicitudCupon& s, ValoresCupon& v);

// Days from dFecha2 to dFecha1 with 30-day months; fails on 32-bit overflow.
std::int32_t CalculoDiferencia(Fecha dFecha1, Fecha dFecha2);

// Writes the 26 formula slots (slot 17 never), the payment line, the PDF417 block and symbol,
// and replaces the row of `Manchas`; then reopens the coupon statement, in the same
// transaction, so `RsCupon` carries this coupon's stored codes.
void CargoFormulasCR(const SolicitudCupon& s, ValoresCupon& v);

// The last step of the formula load: encodes and renders the PDF417 symbol of `DatosPDF417`
// into "mancha.bmp", stores the coupon's codes as the one row of `Manchas` and reopens the
// coupon statement, all of the table work in one transaction.
void GuardoMancha(const SolicitudCupon& s, ValoresCupon& v);

// The report's input from the form values: the slots and the current coupon row.
DatosInforme DatosDelInforme(const ValoresCupon& v);

// The run of the print ("I", two copies) or preview ("P", one copy with the label " "):
// statement, balances, interest, then per copy the formula load, the store and the report run
// request `ejecutoInforme`. Any failure ends it with ErrorTpx before the failing copy's run.
// Each attached file is read at one version: when one changes while the coupon is read, the
// coupon is built again (before any copy went out), and refused if it keeps changing.
void Consulta(const SolicitudCupon& s, ValoresCupon& v, const std::string& pDestino,
              const std::function<void(const DatosInforme&)>& ejecutoInforme);

// The same run for the copies labelled `leyendas`, in that order, without any database write
// and without "mancha.bmp": the coupon row's bar text (c1) and symbol picture (mancha) are
// filled in memory, so each report input equals the one a stored print gives. The symbol is
// encoded once for all the copies.
void ArmoCuponEnMemoria(const SolicitudCupon& s, ValoresCupon& v, const std::vector<std::string>& leyendas,
                        const std::function<void(const DatosInforme&)>& ejecutoInforme);

}  // namespace tpx
