#pragma once
#include <array>
#include <string>

#include "common/Moneda.h"

namespace tpx {

// The total to pay in Spanish words, one line: "pesos ... con ... centavos." (lower case,
// no accents, every piece ending in one blank). Built for 0 to 999 999 999 999.99.
std::string ImporteEnLetras(Moneda importe);

// The three-character groups of the working text, indexed 1 to 4 (index 0 unused):
// 1 units, 2 thousands, 3 millions, 4 thousands of millions.
using GruposImporte = std::array<std::string, 5>;

// Words of one part of a three-digit group; digits 0 to 9.
std::string Centenas(int centena, int decena, int unidad);
std::string Decenas(int decena, int unidad);
std::string Unidades(int decena, int unidad);
// The word that follows the group `indice` just written: "mil ", "millon ", "millones " or "".
std::string Sufijo(const GruposImporte& grupos, int indice);

}  // namespace tpx
