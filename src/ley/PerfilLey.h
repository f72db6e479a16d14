#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tpx {

// A box of the request window in twips: left, top, width and height.
struct LugarTwips {
    int Izquierda, Arriba, Ancho, Alto;
    bool operator==(const LugarTwips&) const = default;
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

    // The detail table has the perceptions column (NPERCEPDEC), and a tax line's balance takes
    // the perceptions off besides the withholdings and payments on account.
    bool RestoPercepciones;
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
};

// The platform's folder separator and the data folder of a moratorium system's folder
// (folder + separator + "Datos" + separator). The "Datos" subfolder is found whatever its letter
// case ("DATOS", "datos"); when there is none the name is "Datos".
char SeparadorCarpeta();
std::string CarpetaDatos(const std::string& carpeta);

}  // namespace tpx
