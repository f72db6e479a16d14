/*
 * Describes the columns of a law's six dBASE files and checks the attached files against them
 * before a coupon is read. CamposDelPrograma gives whole layouts, ColumnasLeidas the subset the
 * coupon needs; both use the program's names, which perfil.Columna turns into the file's spelling.
 * VerificoEstructura walks that subset, gets each allowed type from TiposAdmitidos and throws at
 * the first mismatch. A law's RestoPercepciones setting adds NPERCEPDEC to both lists, so the two
 * must change together.
 */
#include "ley/TablasLey.h"

#include <algorithm>

#include "common/Error.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"

namespace tpx {

std::vector<CampoDbf> CamposDelPrograma(const PerfilLey& perfil, TablaLey tabla) {
    switch (tabla) {
        case TablaLey::Pres:
            return {{"NPRESEN", 'N', 8},        {"NCODPAGO", 'N', 2},       {"NCUIT", 'N', 11},
                    {"NCTACTE", 'N', 11},       {"CAPYNOM", 'C', 40},       {"CNOMCALLE", 'C', 30},
                    {"NNRODOM", 'N', 6},        {"CPISODOM", 'C', 4},       {"CDEPTODOM", 'C', 4},
                    {"CBARRIODOM", 'C', 25},    {"NCODLOC", 'N', 6},        {"NINTERES", 'N', 14, 2},
                    {"NDEUDTOTAL", 'N', 14, 2}, {"NIMPCTASIN", 'N', 14, 2}, {"NCANTCUO", 'N', 3}};
        case TablaLey::Cuo:
            return {{"NPRESEN", 'N', 8}, {"NCUOTA", 'N', 3}, {"FVENCIM", 'D', 8}, {"NIMPORTE", 'N', 14, 2}};
        case TablaLey::Ruvi:
            return {{"NPRESEN", 'N', 8}, {"NCUOTA", 'N', 3}, {"NLINEARUB", 'N', 2}, {"NIMPORTE", 'N', 14, 2}};
        case TablaLey::Loca:
            return {{"NCODLOC", 'N', 6}, {"CNOMLOC", 'C', 30}, {"CNOMPROV", 'C', 20}, {"NCODPOST", 'N', 6}};
        case TablaLey::Det: {
            std::vector<CampoDbf> c{{"NPRESEN", 'N', 8},       {"CCODIMPUES", 'C', 3},  {"NIMPUESDEC", 'N', 14, 2},
                                    {"NRETENDEC", 'N', 14, 2}, {"NPAGCTADEC", 'N', 14, 2}};
            // The position counts, since the list is the file's field order: with the setting on,
            // NPERCEPDEC falls between NPAGCTADEC and NACTUALPAR.
            if (perfil.RestoPercepciones) c.push_back({"NPERCEPDEC", 'N', 14, 2});
            c.insert(c.end(), {{"NACTUALPAR", 'N', 14, 2}, {"NINTRESPAR", 'N', 14, 2}, {"CCODACTUAC", 'C', 3}});
            return c;
        }
        case TablaLey::Trib:
            return {{"CCODTRIBU", 'C', 3}, {"CTIPTRIBU", 'C', 1}, {"NLINEADISC", 'N', 2}};
    }
    // Reached only by a value outside the cases above, which gets an empty layout.
    return {};
}

// Only the names change; order, types, widths and decimals stay those of CamposDelPrograma.
std::vector<CampoDbf> CamposDeTabla(const PerfilLey& perfil, TablaLey tabla) {
    std::vector<CampoDbf> campos = CamposDelPrograma(perfil, tabla);
    for (CampoDbf& campo : campos) campo.Nombre = perfil.Columna(tabla, campo.Nombre);
    return campos;
}

// Ruvi has no entry, so VerificoEstructura never looks at it. The views point at string literals
// and stay valid after the return.
std::vector<ColumnasDeTabla> ColumnasLeidas(const PerfilLey& perfil) {
    std::vector<std::string_view> det{"NPRESEN",    "CCODIMPUES", "NIMPUESDEC", "NRETENDEC",
                                      "NPAGCTADEC", "NACTUALPAR", "NINTRESPAR", "CCODACTUAC"};
    if (perfil.RestoPercepciones) det.push_back("NPERCEPDEC");
    return {
        {TablaLey::Pres, {"nPresen", "nCodPago", "nCuit", "nCtaCte", "cApyNom", "cNomCalle", "nNroDom", "cPisoDom",
                          "cDeptoDom", "cBarrioDom", "nCodLoc", "nInteres", "nDeudTotal", "nImpCtaSin"}},
        {TablaLey::Cuo, {"nPresen", "nCuota", "fVencim"}},
        {TablaLey::Loca, {"nCodLoc", "cNomLoc", "cNomProv", "nCodPost"}},
        {TablaLey::Det, std::move(det)},
        {TablaLey::Trib, {"CCODTRIBU", "CTIPTRIBU", "NLINEADISC"}},
    };
}

// Takes the program's name, not the file's, whose spelling may start with another letter. Both
// cases count because ColumnasLeidas mixes them: "fVencim" gives "D", "NLINEADISC" gives "NF". An
// empty name is handled as text, since front() needs a character.
std::string_view TiposAdmitidos(std::string_view columna) {
    switch (columna.empty() ? 'c' : columna.front()) {
        case 'n': case 'N': return "NF";
        case 'f': case 'F': return "D";
        default: return "C";
    }
}

// Pairs each attached table with its column as the file spells it. Cuo is listed by plan number
// alone, though VerificoCuota also filters by installment.
std::vector<ColumnaAnticipada> ColumnasDelCupon(const PerfilLey& perfil) {
    auto columna = [&](TablaLey tabla, std::string_view nombre) {
        return ColumnaAnticipada{perfil.Tabla(tabla), perfil.Columna(tabla, nombre)};
    };
    return {columna(TablaLey::Pres, "NPRESEN"), columna(TablaLey::Cuo, "NPRESEN"), columna(TablaLey::Det, "NPRESEN"),
            columna(TablaLey::Loca, "NCODLOC"), columna(TablaLey::Trib, "CCODTRIBU")};
}

// VerificoCuota calls this before its first SELECT, so a wrong type is told as such and not as a
// plan that does not exist.
void VerificoEstructura(BaseDatos& base, const PerfilLey& perfil) {
    for (const auto& [tabla, columnas] : ColumnasLeidas(perfil)) {
        for (std::string_view columna : columnas) {
            // The type follows the program's name; the file and the message use the file's.
            const std::string enArchivo = perfil.Columna(tabla, columna);
            const auto campo = CampoDeTabla(base.Manejador(), perfil.Tabla(tabla), enArchivo);
            if (!campo) continue;  // a missing table or column is told by the statement that reads it
            const std::string_view tipos = TiposAdmitidos(columna);
            // For example, a Cuo file whose NPRESEN is of type C: "NF" has no 'C', so it throws.
            if (tipos.find(campo->Tipo) == std::string_view::npos)
                throw ErrorTpx("El archivo " + campo->Archivo + " tiene el campo " + enArchivo + " de tipo " +
                               std::string(1, campo->Tipo) + ", y este programa lo lee como " +
                               (tipos == "NF" ? "número (tipo N o F)" : tipos == "D" ? "fecha (tipo D)" : "texto (tipo C)") +
                               ".");
        }
    }
}

}  // namespace tpx
