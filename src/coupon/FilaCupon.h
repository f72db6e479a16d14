#pragma once
// The coupon row's columns, declared once: the coupon statement selects them in this order and
// the template's fields are these names.
#include <array>
#include <string_view>

namespace tpx {

// Where a column of the coupon row comes from: one of the law's files joined by the statement,
// the local table of the last symbol, or a text written into the statement.
enum class OrigenFila { Presentacion, Cuota, Localidad, Manchas, Literal };

struct ColumnaFila {
    std::string_view Nombre;   // the name the row is read by, and the template's field
    OrigenFila Origen;
    std::string_view Columna;  // the source's column as the program names it, or the literal's text
};

inline constexpr std::array<ColumnaFila, 26> ColumnasFilaCupon{{
    {"nPresen", OrigenFila::Presentacion, "nPresen"},
    {"nCuit", OrigenFila::Presentacion, "nCuit"},
    {"nCtaCte", OrigenFila::Presentacion, "nCtaCte"},
    {"cApyNom", OrigenFila::Presentacion, "cApyNom"},
    {"cNomCalle", OrigenFila::Presentacion, "cNomCalle"},
    {"nNroDom", OrigenFila::Presentacion, "nNroDom"},
    {"cPisoDom", OrigenFila::Presentacion, "cPisoDom"},
    {"cDeptoDom", OrigenFila::Presentacion, "cDeptoDom"},
    {"cBarrioDom", OrigenFila::Presentacion, "cBarrioDom"},
    {"nCodLoc", OrigenFila::Presentacion, "nCodLoc"},
    {"cNomLoc", OrigenFila::Localidad, "cNomLoc"},
    {"cNomProv", OrigenFila::Localidad, "cNomProv"},
    {"nCodPost", OrigenFila::Localidad, "nCodPost"},
    {"nCuota", OrigenFila::Cuota, "nCuota"},
    {"fVencim", OrigenFila::Cuota, "fVencim"},
    {"nInteres", OrigenFila::Presentacion, "nInteres"},
    {"c1", OrigenFila::Manchas, "barra"},
    {"mancha", OrigenFila::Manchas, "mancha"},
    {"c3", OrigenFila::Literal, "''"},
    {"c4", OrigenFila::Literal, "''"},
    {"c5", OrigenFila::Literal, "''"},
    {"c6", OrigenFila::Literal, "''"},
    {"c7", OrigenFila::Literal, "''"},
    {"c8", OrigenFila::Literal, "''"},
    {"nDeudTotal", OrigenFila::Presentacion, "nDeudTotal"},
    {"nImpCtaSin", OrigenFila::Presentacion, "nImpCtaSin"},
}};

}  // namespace tpx
