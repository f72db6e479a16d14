/*
 * Holds what differs between the two laws as fixed data, and derives from it the texts, table
 * names and column names used elsewhere. Each profile is a single static object; Leyes lists them
 * and both forms of Buscar walk that list. Column names are built in layers: Columna finds the
 * file's spelling, ColumnaEn puts the table or alias before it, and ColumnaLeida gives it back
 * under the program's name. The functions at the end count the days past due, apply the profile's
 * interest limit to them and find the data folder.
 */
#include "ley/PerfilLey.h"

#include "common/Nombres.h"
#include "common/Valor.h"

namespace tpx {

namespace {
#ifdef _WIN32
const char* const Carpeta4798 = "C:\\Ley4798";
const char* const Carpeta4884 = "C:\\Ley4884";
#else
const char* const Carpeta4798 = "/opt/Ley4798";
const char* const Carpeta4884 = "/opt/Ley4884";
#endif
}  // namespace

// Built on the first call and kept until the program ends, so references and pointers to it may be
// held. The named initializers must follow the order in which the header declares the fields.
const PerfilLey& PerfilLey::Ley4798() {
    static const PerfilLey p{.NumeroLey = 4798,
                             .EtiquetaLey = "4798/00",
                             .PrefijoTablas = "z729",
                             .CarpetaPorDefecto = Carpeta4798,
                             .ColumnasRenombradas = {},
                             .RestoPercepciones = false,
                             .DiasInteresForzoso = 60,
                             .TipoSaldos = TipoImporte::Moneda,
                             .TipoRubros = TipoImporte::Doble,
                             .EtiquetaCuota = "Cuota Nº: ",
                             .AltoVentana = 2880,
                             .MarcoNumeros = {780, 780, 4320, 1125},
                             .MarcoBotones = {480, 2160, 5040, 630},
                             .ImagenPDF417 = {180, 1920, 2685, 345}};
    return p;
}

const PerfilLey& PerfilLey::Ley4884() {
    // Besides its names and measures, this law takes the perceptions off and has the two amount
    // types the other way round: balances as double, coupon items as currency.
    static const PerfilLey p{.NumeroLey = 4884,
                             .EtiquetaLey = "4884/01",
                             .PrefijoTablas = "z734",
                             .CarpetaPorDefecto = Carpeta4884,
                             .ColumnasRenombradas = {},
                             .RestoPercepciones = true,
                             .DiasInteresForzoso = 60,
                             .TipoSaldos = TipoImporte::Doble,
                             .TipoRubros = TipoImporte::Moneda,
                             .EtiquetaCuota = "Cuota Nº : ",
                             .AltoVentana = 3015,
                             .MarcoNumeros = {720, 900, 4320, 1110},
                             .MarcoBotones = {360, 2280, 5040, 630},
                             .ImagenPDF417 = {180, 2100, 2685, 345}};
    return p;
}

// The span looks at a static array, so it stays valid after the return. The first call also builds
// every profile in the list.
std::span<const PerfilLey* const> PerfilLey::Leyes() {
    static const PerfilLey* const leyes[] = {&Ley4798(), &Ley4884()};
    return leyes;
}

const PerfilLey* PerfilLey::Buscar(int numeroLey) {
    for (const PerfilLey* p : Leyes())
        if (p->NumeroLey == numeroLey) return p;
    return nullptr;
}

// Compares as text and converts nothing, so "04798" or " 4798" finds no law.
const PerfilLey* PerfilLey::Buscar(std::string_view numeroLey) {
    for (const PerfilLey* p : Leyes())
        if (numeroLey == std::to_string(p->NumeroLey)) return p;
    return nullptr;
}

std::string PerfilLey::TextoMenu() const { return "Ley " + std::to_string(NumeroLey); }
std::string PerfilLey::Titulo() const { return "Impresión Cuota Moratoria  " + EtiquetaLey; }
std::string PerfilLey::EtiquetaCarpeta() const { return "Ubicación Sistema Ley" + std::to_string(NumeroLey) + ":"; }
std::string PerfilLey::SqlCamino() const { return "SELECT * FROM Camino WHERE Ley = " + std::to_string(NumeroLey); }
std::string PerfilLey::FormulaLey() const { return "Ley= '" + EtiquetaLey + "'"; }
std::string PerfilLey::ArchivoPresentaciones() const { return PrefijoTablas + "Pres.dbf"; }

// In the order of TablaLey, so a table's position here equals its enumerator's value; a change to
// one must be made in the other.
std::array<std::string, 6> PerfilLey::Tablas() const {
    return {Tabla(TablaLey::Pres), Tabla(TablaLey::Cuo), Tabla(TablaLey::Ruvi),
            Tabla(TablaLey::Loca), Tabla(TablaLey::Det), Tabla(TablaLey::Trib)};
}

std::string PerfilLey::Tabla(TablaLey tabla) const { return PrefijoTablas + SufijoTabla(tabla); }

// The first entry for that table and name wins. With an empty list the name comes back just as the
// caller wrote it, letter case included.
std::string PerfilLey::Columna(TablaLey tabla, std::string_view codigo) const {
    for (const ColumnaRenombrada& c : ColumnasRenombradas)
        if (c.Tabla == tabla && IgualSinCaso(c.Codigo, codigo)) return c.Archivo;
    return std::string(codigo);
}

std::string PerfilLey::ColumnaEn(TablaLey tabla, std::string_view origen, std::string_view codigo) const {
    return (origen.empty() ? std::string() : std::string(origen) + ".") + Columna(tabla, codigo);
}

std::string PerfilLey::ColumnaLeida(TablaLey tabla, std::string_view origen, std::string_view codigo) const {
    std::string texto = ColumnaEn(tabla, origen, codigo);
    // This comparison heeds letter case, unlike the search in Columna, so an entry that differs
    // only in case also gets its "As". If the file called nCuit "NROCUIT", alias "p" would give
    // "p.NROCUIT As nCuit".
    if (Columna(tabla, codigo) != codigo) texto += " As " + std::string(codigo);
    return texto;
}

const char* SufijoTabla(TablaLey tabla) {
    switch (tabla) {
        case TablaLey::Pres: return "Pres";
        case TablaLey::Cuo: return "Cuo";
        case TablaLey::Ruvi: return "Ruvi";
        case TablaLey::Loca: return "Loca";
        case TablaLey::Det: return "Det";
        case TablaLey::Trib: return "Trib";
    }
    // Reached only by a value outside the enumerators. Having no default in the switch lets a
    // compiler warn when a new table lacks its case.
    return "";
}

// The limit itself is still free of interest: with 60 allowed, 60 days do not force it and 61 do.
bool CobraInteres(const PerfilLey& perfil, bool pedido, std::int64_t diasVencido) {
    return pedido || diasVencido > perfil.DiasInteresForzoso;
}

// The day difference may be negative and takes from the months: from 25 March to 5 May is 2 * 30 -
// 20 = 40. So it can part from the calendar: 31 January to 1 February counts 0. A date not yet due
// may give a negative count.
std::int64_t DiasVencidoCupon(const Fecha& vencimiento, const Fecha& hoy) {
    const std::int64_t meses = static_cast<std::int64_t>(hoy.Anio - vencimiento.Anio) * 12 + (hoy.Mes - vencimiento.Mes);
    return meses * 30 + (hoy.Dia - vencimiento.Dia);
}

char SeparadorCarpeta() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

// `carpeta` is expected without a separator at its end, since one is added here. The result ends
// in one, so a file name can be appended directly.
std::string CarpetaDatos(const std::string& carpeta) {
    const std::string sep(1, SeparadorCarpeta());
    // A system copied from a file system that ignores letter case may have "DATOS" or "datos".
    std::string nombre = "Datos";
    // Only the last part of the path found is used, to take the spelling on disk; the rest stays
    // as the caller gave it.
    if (auto hallada = BuscoCarpetaSinCaso(carpeta + sep, nombre)) nombre = hallada->filename().string();
    return carpeta + sep + nombre + sep;
}

}  // namespace tpx
