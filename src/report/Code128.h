#pragma once
// The payment line's Code 128 symbol drawn as bars. Its values come from the font text
// through the one decoder of the codes (ValoresCode128, DigitosCode128).
#include <vector>

#include "codes/CodigoBarras128.h"

namespace tpx {

inline constexpr int Code128ZonaQuieta = 10;  // modules of white on each side

// Bar and space widths in modules, bar first, for the whole symbol (no quiet zones).
std::vector<int> AnchosCode128(const std::vector<int>& valores);

}  // namespace tpx
