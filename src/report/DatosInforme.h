#pragma once
// What one run of the coupon report receives: the formula slots and the coupon row.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Valor.h"

namespace tpx {

// The report's formula slots are 26, indexed 0 to 25; an unwritten slot is empty.
inline constexpr int CantidadRanuras = 26;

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
