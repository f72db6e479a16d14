#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Moneda.h"
#include "common/Valor.h"

namespace tpx {

inline constexpr int Code128InicioC = 105;  // start character of code set C
inline constexpr int Code128Parada = 106;

// Offset from a Code 128 value (0 to 102) to the character code of the barcode font:
// 33 for 0 to 89, 71 for 90 to 99, 76 for 100 to 102. With "}" for start C and "~" for stop,
// this is the whole font: the text is written and read through it alone.
constexpr std::uint8_t ValorCaracter128(std::int16_t valor) {
    if (valor <= 89) return 33;
    if (valor <= 99) return 71;
    return 76;
}

// The font text of a digit string in code set C: "}" (start C), one character per pair of
// digits, the check character and "~" (stop). An odd-length text gets a "0" appended. A text
// that is not a plain digit string (or is empty) gives the empty text. The font codes above
// 127 (161 to 178) are returned as UTF-8 characters whose code point equals the code.
std::string CodigoBarras128(std::string_view texto);

// Symbol values of the font text (start C, pairs, check, stop). A null or empty field gives
// no values. The field is read as the coupon row holds it: a text is UTF-8 (code point = font
// code, an invalid sequence reads as U+FFFD, a leading byte order mark is skipped), binary
// data is one font code per byte. A character
// outside the font's table, a misplaced start or stop, a pair above 99 or a wrong check value
// fails with ErrorTpx.
std::vector<int> ValoresCode128(const Valor& textoFuente);

// The digits the pairs stand for (start, check and stop left out).
std::string DigitosCode128(const std::vector<int>& valores);

// The payment line: "404", the identification digits, the due year ("0000"), the installment
// ("00", more digits from 100 on), the total in whole cents ("00000000000"), the due date
// ("yyyymmdd") and the presentation ("000000"). 45 digits for installments below 100.
std::string LineaPago(const std::string& cuitDigitos, Fecha vencimiento, std::int64_t cuota, Moneda totalPagar,
                      std::int64_t presentacion);

}  // namespace tpx
