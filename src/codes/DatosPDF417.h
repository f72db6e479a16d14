#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "common/Moneda.h"
#include "common/Valor.h"

namespace tpx {

// What the PDF417 data block is made of, read from the coupon row and the formula load.
struct EntradaPDF417 {
    std::string CuitDigitos;  // 11 digits
    Fecha Vencimiento;        // fVencim
    std::int64_t Cuota = 0;   // nCuota
    std::int64_t Presentacion = 0;  // nPresen
    Valor ApyNom;             // cApyNom; a null name gives 30 blanks
    // The eleven item amounts: double for law 4798, currency for law 4884.
    std::array<std::variant<double, Moneda>, 11> Rubros{};
    double InteresAplicado = 0;
    double TotalPagarDoble = 0;
};

// The data block (UTF-8): 229 characters, 230 from installment 100 on.
std::string ComponerDatosPDF417(const EntradaPDF417& entrada);

}  // namespace tpx
