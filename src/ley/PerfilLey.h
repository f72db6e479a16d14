#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tpx {

struct Fecha;

// A box of the request window in twips: left, top, width and height.
struct LugarTwips {
    int Izquierda, Arriba, Ancho, Alto;
    bool operator==(const LugarTwips&) const = default;
};

// The six files of a law's moratorium system, in the order of PerfilLey::Tablas(); each file is
// the law's prefix and this suffix ("z729" + "Pres").
enum class TablaLey { Pres, Cuo, Ruvi, Loca, Det, Trib };
const char* SufijoTabla(TablaLey tabla);  // "Pres"

// A column that a law's file spells otherwise than the name the program reads it by. Statements
// use the file's name and give the value back under the program's name, so nothing past the
// statement knows of it.
struct ColumnaRenombrada {
    TablaLey Tabla;
    std::string Codigo;   // the name the program reads ("NIMPUESDEC"), letter case ignored
    std::string Archivo;  // the name in the law's file
};

// How a law keeps an amount while the coupon adds it up: as currency (exact ten-thousandths) or
// as a double. The two laws' systems differ here, and the coupon's cents follow each one.
enum class TipoImporte { Moneda, Doble };

// Everything that tells one law from the other: its tables and texts, how its coupon splits and
// adds the installment, and the measures of its request window.
struct PerfilLey {
    int NumeroLey;
    std::string EtiquetaLey;
    std::string PrefijoTablas;
    std::string CarpetaPorDefecto;

    // The columns its files spell otherwise than the program (none for 4798 and 4884).
    std::vector<ColumnaRenombrada> ColumnasRenombradas;
    // The detail table has the perceptions column (NPERCEPDEC), and a tax line's balance takes
    // the perceptions off besides the withholdings and payments on account.
    bool RestoPercepciones;
    // An installment more than this many days past due (30-day months) carries the financing
    // interest even when the request leaves it out.
    int DiasInteresForzoso;
    // The balance of each breakdown line while it is summed.
    TipoImporte TipoSaldos;
    // The amount of each coupon item, and so the sum that gives the total to pay.
    TipoImporte TipoRubros;

    // The request window: the installment box's label, the window's height, and the places of
    // the numbers frame, the buttons frame and the PDF417 work surface.
    std::string EtiquetaCuota;
    int AltoVentana;
    LugarTwips MarcoNumeros;
    LugarTwips MarcoBotones;
    LugarTwips ImagenPDF417;

    static const PerfilLey& Ley4798();
    static const PerfilLey& Ley4884();
    // Every law, 4798 first: the one list that menus, options, messages and tests walk, so a
    // new law is one more entry here and its size is written nowhere else.
    static std::span<const PerfilLey* const> Leyes();
    static const PerfilLey* Buscar(int numeroLey);          // nullptr for an unknown law
    // The law written as its number ("4798"), nothing around it; nullptr for any other text.
    static const PerfilLey* Buscar(std::string_view numeroLey);

    std::string TextoMenu() const;         // "Ley 4798"
    std::string Titulo() const;            // "Impresión Cuota Moratoria  4798/00"
    std::string EtiquetaCarpeta() const;   // "Ubicación Sistema Ley4798:"
    std::string SqlCamino() const;         // "SELECT * FROM Camino WHERE Ley = 4798"
    std::string FormulaLey() const;        // "Ley= '4798/00'"
    std::string ArchivoPresentaciones() const;  // "z729Pres.dbf"
    std::array<std::string, 6> Tablas() const;  // the six attached tables, in their order
    std::string Tabla(TablaLey tabla) const;    // "z729Pres"

    // The name the law's file gives the column the program reads as `codigo`; `codigo` itself,
    // as written, when the file spells it the program's way.
    std::string Columna(TablaLey tabla, std::string_view codigo) const;
    // The column for a list of selected values read by name: "p.FILE As codigo" when renamed,
    // "p.codigo" when not (`origen` is the table or alias before the dot; empty for none).
    std::string ColumnaLeida(TablaLey tabla, std::string_view origen, std::string_view codigo) const;
    // The column in a condition or an expression: "p.FILE", or "p.codigo" when not renamed.
    std::string ColumnaEn(TablaLey tabla, std::string_view origen, std::string_view codigo) const;
};

// Whether the coupon carries the financing interest: when the request asks for it, or when the
// installment is more days past due than the law allows without it.
bool CobraInteres(const PerfilLey& perfil, bool pedido, std::int64_t diasVencido);
// Days from `vencimiento` to `hoy` as the coupon counts them for that rule: months of 30 days.
std::int64_t DiasVencidoCupon(const Fecha& vencimiento, const Fecha& hoy);

// The platform's folder separator and the data folder of a moratorium system's folder
// (folder + separator + "Datos" + separator). The "Datos" subfolder is found whatever its letter
// case ("DATOS", "datos"); when there is none the name is "Datos".
char SeparadorCarpeta();
std::string CarpetaDatos(const std::string& carpeta);

}  // namespace tpx
