#pragma once
#include <array>
#include <string>

namespace tpx {

// The constants that tell one law's request window from the other's.
struct PerfilLey {
    int NumeroLey;
    std::string EtiquetaLey;
    std::string PrefijoTablas;
    std::string CarpetaPorDefecto;

    static const PerfilLey& Ley4798();
    static const PerfilLey& Ley4884();
    static const PerfilLey* Buscar(int numeroLey);  // nullptr for an unknown law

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
