/*
 * Holds the constants of the two laws and derives from them the texts, the query, the file names
 * and the folders that depend on the law. Buscar turns a law number into one of two shared
 * profiles, and the text methods build their strings afresh from that profile's fields at each
 * call. CarpetaDatos works apart from the profiles, on whatever folder it is given.
 */
#include "forms/PerfilLey.h"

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

// Built on the first call and shared from then on, so callers may keep the reference but never own
// it.
const PerfilLey& PerfilLey::Ley4798() {
    static const PerfilLey p{4798, "4798/00", "z729", Carpeta4798};
    return p;
}

const PerfilLey& PerfilLey::Ley4884() {
    static const PerfilLey p{4884, "4884/01", "z734", Carpeta4884};
    return p;
}

const PerfilLey* PerfilLey::Buscar(int numeroLey) {
    if (numeroLey == 4798) return &Ley4798();
    if (numeroLey == 4884) return &Ley4884();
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
    // "/opt/Ley4798" gives "/opt/Ley4798/Datos/"; a folder passed with its own final separator
    // would get it doubled.
    const std::string sep(1, SeparadorCarpeta());
    // A system copied from a file system that ignores letter case may have "DATOS" or "datos".
    std::string nombre = "Datos";
    if (auto hallada = BuscoCarpetaSinCaso(carpeta + sep, nombre)) nombre = hallada->filename().string();
    return carpeta + sep + nombre + sep;
}

}  // namespace tpx
