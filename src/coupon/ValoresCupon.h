#pragma once
#include <array>
#include <optional>
#include <string>
#include <variant>

#include "codes/SimboloPDF417.h"
#include "common/Moneda.h"
#include "common/Valor.h"
#include "coupon/DatosInforme.h"
#include "db/BaseDatos.h"

namespace tpx {

// An installment item amount: a double in the law 4798 window, currency in the law 4884 window.
using ImporteRubro = std::variant<double, Moneda>;

// The form values of one request window (or of one command-line request); they live as long
// as their owner and each run rebuilds them.
struct ValoresCupon {
    std::string SqlCupon;
    std::optional<Resultado> RsCupon;
    double Interes = 0;
    std::string LeyendaCopia;
    std::array<ImporteRubro, 12> ImporteRubros{};  // entry 0 unused
    std::string LineaPago;                          // the payment line digits before encoding
    // Of the last formula load, as the coupon shows them: the amount to pay, whether the
    // financing interest is in it, the due date.
    Moneda TotalPagar;
    Moneda TotalImpreso;  // TotalPagar to the cent, as fTotPagar prints it (what a batch adds up)
    bool CondicionInteres = false;
    Fecha Vencimiento;
    std::string TextoBarra;
    std::string DatosPDF417;
    Bytes ImagenMancha;
    std::array<std::optional<std::string>, CantidadRanuras> Ranuras;  // the report's formula slots
    SimboloPDF417 Simbolo;
    // The stored-code columns of the coupon row are filled in memory: neither `Manchas` nor
    // "mancha.bmp" is written (booklets and batches).
    bool CodigosEnMemoria = false;
    // With the codes in memory: the symbol is neither encoded nor drawn (a presented coupon's
    // check compares the values only).
    bool SinSimbolo = false;
};

}  // namespace tpx
