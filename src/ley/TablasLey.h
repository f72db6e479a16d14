#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/EscritorDbf.h"
#include "db/ModuloDbase.h"
#include "ley/PerfilLey.h"

namespace tpx {

class BaseDatos;

// The fields of one of the law's files as its system writes them, in their order and under
// the file's names.
std::vector<CampoDbf> CamposDeTabla(const PerfilLey& perfil, TablaLey tabla);
// The same fields under the names the program reads them by.
std::vector<CampoDbf> CamposDelPrograma(const PerfilLey& perfil, TablaLey tabla);

// The columns the coupon's statements read from one file, under the program's names (the law's
// file may spell one otherwise: PerfilLey::Columna). Those names say their type: n a number
// (dBASE N or F), c a text (C), f a date (D).
struct ColumnasDeTabla {
    TablaLey Tabla;
    std::vector<std::string_view> Columnas;
};
std::vector<ColumnasDeTabla> ColumnasLeidas(const PerfilLey& perfil);

// The dBASE types a column read by the coupon may have, from its program name: "NF", "D" or "C".
std::string_view TiposAdmitidos(std::string_view columna);

// The columns the coupon's statements look up by equality: their indexes are built together,
// on every core, when the files changed.
std::vector<ColumnaAnticipada> ColumnasDelCupon(const PerfilLey& perfil);

// Fails with ErrorTpx naming the file and the field when a column the coupon reads has another
// type than its name says: read as it is, a key column of the wrong type would match no row and
// leave amounts out of the coupon.
void VerificoEstructura(BaseDatos& base, const PerfilLey& perfil);

}  // namespace tpx
