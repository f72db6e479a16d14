#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace tpx {

struct PerfilLey;

// Demo data of the two moratorium systems, for trying the program and for tests: always the
// same files (fixed seed). carpeta/"Ley4798"/"Datos" holds the z729 tables, carpeta/"Ley4884"/"Datos"
// the z734 tables, six dBASE IV files each, texts in CP850.
void GeneroDemo(const std::filesystem::path& carpeta);

// The demo data of one law into `carpetaDatos`: its six files named and laid out as `perfil`
// says (prefix, columns, the perceptions column), the plans drawn from the law's number as the
// seed. GeneroDemo writes each law of the program with it.
void GeneroDemoLey(const std::filesystem::path& carpetaDatos, const PerfilLey& perfil);

// A big moratorium data folder for benchmarks: the six tables of the law `perfil` in
// `carpetaDatos`, plans 1..presentaciones (all financed) with `cuotasPorPlan` installments and
// `filasDetallePorPlan` detail rows each. Rows are streamed, nothing is kept in memory. The
// installment items table holds only the first installment's items of each plan. With
// `cuotasPlanLargo`, one more plan (presentaciones + 1) with that many installments follows the
// others, which stay byte for byte as without it (a booklet's plan in full-size data).
void GeneroMoratoriaGrande(const std::filesystem::path& carpetaDatos, const PerfilLey& perfil, int presentaciones,
                           int cuotasPorPlan, int filasDetallePorPlan, int cuotasPlanLargo = 0);

// Well-known presentations of the demo data; the same numbers in both laws (amounts differ).
// All are financed plans (nCodPago 2) unless said otherwise.
namespace Demo {
// Ordinary financed plan: tax lines 1 to 3, adjustment and compensatory interest, 12 installments.
constexpr std::int64_t PresFinanciada = 100101;
// Plan paid in one go (nCodPago 1): refused as not financed.
constexpr std::int64_t PresNoFinanciada = 100102;
// nCuit empty (null); nCtaCte set.
constexpr std::int64_t PresCuitNulo = 100103;
// nCuit 0; nCtaCte set.
constexpr std::int64_t PresCuitCero = 100104;
// Apostrophes in the name "O'BRIEN PATRICIO" and the street "PJE. D'ALESSANDRO".
constexpr std::int64_t PresApostrofe = 100105;
// Name with Ñ and accents: "MUÑOZ JOSÉ MARÍA".
constexpr std::int64_t PresNombreEnie = 100106;
// Name of 37 characters (over 30): "BUSTAMANTE ECHEVERRÍA MARÍA GUADALUPE".
constexpr std::int64_t PresNombreLargo = 100107;
// Locality code 999999, which has no row in the localities table.
constexpr std::int64_t PresLocalidadInexistente = 100108;
// nCodPago empty (null).
constexpr std::int64_t PresPagoNulo = 100109;
// No detail row of a type '1' tax: only lines 10 and 11 have balances.
constexpr std::int64_t PresSinTipo1 = 100110;
// Line 10 (adjustment) has a balance, line 11 (compensatory interest) none.
constexpr std::int64_t PresSoloActualizacion = 100111;
// 120 installments, so installments 100 and over exist.
constexpr std::int64_t PresCientoVeinteCuotas = 100112;
// Present only as a deleted record of the presentations table: must never be found.
constexpr std::int64_t PresBorrada = 100199;
// Plans 100113 .. PresUltima are ordinary plans with varied data.
constexpr std::int64_t PresUltima = 100140;
// Locality code that no localities row has.
constexpr std::int64_t LocalidadInexistente = 999999;
}  // namespace Demo

// Number of installments of a demo plan (both laws); 0 for a number that is not a live demo
// plan (PresBorrada included).
int CuotasDe(std::int64_t presentacion);

}  // namespace tpx
