#pragma once
// The template check: sample coupons drawn with the template at a printer's resolution and read
// back as a bank's scanner would, before the template prints any real coupon.
#include <string>
#include <vector>

#include "coupon/DatosInforme.h"
#include "report/PlantillaInforme.h"

namespace tpx {

// A coupon to draw for the check, and what its two symbols must read.
struct CuponMuestra {
    std::string Nombre;        // "Ley 4798"
    DatosInforme Datos;
    std::string LineaPago;     // the payment line digits; the bars carry a "0" more when they are odd
    std::string BloquePdf417;  // the PDF417 data block as the symbol carries it (Windows-1252 bytes)
    // False for a further copy of a coupon already checked: only its drawing and its texts
    // (another copy label) are checked.
    bool LeoCodigos = true;
};

// One check of the report: passed or not, and what was checked, in words.
struct RenglonVerificacion {
    bool Bien = false;
    std::string Texto;
};

struct VerificacionPlantilla {
    std::string Archivo;
    std::vector<RenglonVerificacion> Renglones;
    bool Aprobada() const;             // at least one line, and all of them passed
    std::string PrimeraFalla() const;  // the first failed line's text; "" when none failed
    std::string Informe() const;       // one line per check, then the verdict
};

// The resolution of the check: the coarsest printer a coupon is meant for.
inline constexpr double PppVerificacion = 300;

// Draws each sample with the template on a 300 dpi picture (no printer involved) and checks:
// the page draws (a failing element is named); the template has a Code 128 of the payment line
// (field c1) and a picture of the PDF417 symbol (field mancha); each one reads exactly the
// expected payment line or data block (zxing-cpp); each symbol lies inside the page with its
// quiet zones (10 modules each side of the bars; the picture's own margins of 2 modules) and
// no other element draws there (the element is named); each text with something to show leaves
// ink, all of it inside its box. Never throws for a fault of the template or the samples.
VerificacionPlantilla VerificoPlantilla(const PlantillaInforme& plantilla, const std::vector<CuponMuestra>& muestras);

}  // namespace tpx
