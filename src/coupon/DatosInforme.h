#pragma once
// What one run of the coupon report receives: the formula slots and the coupon row.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Valor.h"

namespace tpx {

// The report's formula slots are 26, indexed 0 to 25; an unwritten slot is empty.
inline constexpr int CantidadRanuras = 26;

// Which formula each slot carries: slot 17 carries none.
struct RanuraFormula {
    int Numero;
    std::string_view Formula;
};
inline constexpr std::array<RanuraFormula, 25> TablaRanuras{{
    {0, "fCuit"},   {1, "f1"},         {2, "f2"},          {3, "f3"},      {4, "f4"},    {5, "f5"},
    {6, "f6"},      {7, "f7"},         {8, "f8"},          {9, "f9"},      {10, "f10"},  {11, "fPago"},
    {12, "fVencim"}, {13, "fRes"},     {14, "fTotPagar"},  {15, "fImpLet"}, {16, "fDomicilio"},
    {18, "fInt"},   {19, "fAst"},      {20, "fMsg"},       {21, "fCopia"}, {22, "fNom"}, {23, "fPres"},
    {24, "fCuota"}, {25, "Ley"},
}};

// The slot of formula `formula` (exact name); fails with ErrorTpx for a name not in the table.
int NumeroRanura(std::string_view formula);

struct DatosInforme {
    // Each slot holds "Name=" and a single-quoted literal, as `CargoFormulasCR` writes it.
    std::array<std::optional<std::string>, CantidadRanuras> Ranuras;
    // The coupon row: its 26 columns by name (matched without regard to case).
    std::vector<std::pair<std::string, Valor>> Fila;
};

// Reads the slots into formula name -> value text (a doubled quote comes back as one).
// A slot that is not an assignment of one quoted literal, or a formula written in two
// slots, fails with ErrorTpx naming the slot.
std::map<std::string, std::string> LeoRanuras(
    const std::array<std::optional<std::string>, CantidadRanuras>& ranuras);

// The value of the column `nombre` of the row (letter case ignored); nullptr when absent.
const Valor* BuscoCampo(const DatosInforme& datos, std::string_view nombre);

// Comparison of ASCII names without regard to case.
bool MismoNombre(std::string_view a, std::string_view b);

}  // namespace tpx
