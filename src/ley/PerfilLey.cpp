#include "ley/PerfilLey.h"

#include "common/Nombres.h"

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

const PerfilLey& PerfilLey::Ley4798() {
    static const PerfilLey p{.NumeroLey = 4798,
                             .EtiquetaLey = "4798/00",
                             .PrefijoTablas = "z729",
                             .CarpetaPorDefecto = Carpeta4798,
                             .RestoPercepciones = false,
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
    static const PerfilLey p{.NumeroLey = 4884,
                             .EtiquetaLey = "4884/01",
                             .PrefijoTablas = "z734",
                             .CarpetaPorDefecto = Carpeta4884,
                             .RestoPercepciones = true,
                             .TipoSaldos = TipoImporte::Doble,
                             .TipoRubros = TipoImporte::Moneda,
                             .EtiquetaCuota = "Cuota Nº : ",
                             .AltoVentana = 3015,
                             .MarcoNumeros = {720, 900, 4320, 1110},
                             .MarcoBotones = {360, 2280, 5040, 630},
                             .ImagenPDF417 = {180, 2100, 2685, 345}};
    return p;
}

std::span<const PerfilLey* const> PerfilLey::Leyes() {
    static const PerfilLey* const leyes[] = {&Ley4798(), &Ley4884()};
    return leyes;
}

const PerfilLey* PerfilLey::Buscar(int numeroLey) {
    for (const PerfilLey* p : Leyes())
        if (p->NumeroLey == numeroLey) return p;
    return nullptr;
}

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

std::array<std::string, 6> PerfilLey::Tablas() const {
    return {PrefijoTablas + "Pres", PrefijoTablas + "Cuo", PrefijoTablas + "Ruvi",
            PrefijoTablas + "Loca", PrefijoTablas + "Det", PrefijoTablas + "Trib"};
}

char SeparadorCarpeta() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string CarpetaDatos(const std::string& carpeta) {
    const std::string sep(1, SeparadorCarpeta());
    // A system copied from a file system that ignores letter case may have "DATOS" or "datos".
    std::string nombre = "Datos";
    if (auto hallada = BuscoCarpetaSinCaso(carpeta + sep, nombre)) nombre = hallada->filename().string();
    return carpeta + sep + nombre + sep;
}

}  // namespace tpx
