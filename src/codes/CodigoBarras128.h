#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Moneda.h"
#include "common/Valor.h"

namespace tpx {

// Offset from a Code 128 value (0 to 102) to the character code of the barcode font:
// 33 for 0 to 89, 71 for 90 to 99, 76 for 100 to 102.
std::uint8_t ValorCaracter128(std::int16_t valor);

// The font text of a digit string in code set C: "}" (start C), one character per pair of
// digits, the check character and "~" (stop). An odd-length text gets a "0" appended. A text
// that is not a plain digit string (or is empty) gives the empty text. The font codes above
// 127 (161 to 178) are returned as UTF-8 characters whose code point equals the code.
std::string CodigoBarras128(std::string_view texto);

// Decodes a font text back to its Code 128 values: 105 (start C), the data values, the check
// value and 106 (stop). The empty text gives no values; a character outside the font's set
// fails with ErrorTpx.
std::vector<int> ValoresCode128(std::string_view textoFuente);

// The payment line: "404", the identification digits, the due year ("0000"), the installment
// ("00", more digits from 100 on), the total in whole cents ("00000000000"), the due date
// ("yyyymmdd") and the presentation ("000000"). 45 digits for installments below 100.
std::string LineaPago(const std::string& cuitDigitos, Fecha vencimiento, std::int64_t cuota, Moneda totalPagar,
                      std::int64_t presentacion);

}  // namespace tpx
