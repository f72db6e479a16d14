#pragma once
// The payment line's Code 128 symbol, read from its barcode font text and drawn as bars.
#include <string>
#include <vector>

#include "common/Valor.h"

namespace tpx {

inline constexpr int Code128InicioC = 105;
inline constexpr int Code128Parada = 106;
inline constexpr int Code128ZonaQuieta = 10;  // modules of white on each side

// Symbol values of the font text (start C, pairs, check, stop). A null or empty field gives
// no values. A character outside the font's table, a misplaced start or stop, a pair above
// 99 or a wrong check value fails with ErrorTpx.
std::vector<int> ValoresCode128(const Valor& textoFuente);

// The digits the pairs stand for (start, check and stop left out).
std::string DigitosCode128(const std::vector<int>& valores);

// Bar and space widths in modules, bar first, for the whole symbol (no quiet zones).
std::vector<int> AnchosCode128(const std::vector<int>& valores);

}  // namespace tpx
