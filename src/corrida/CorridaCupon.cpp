#include "corrida/CorridaCupon.h"

#include <optional>
#include <vector>

#include "common/ArchivoNuevo.h"
#include "corrida/Entorno.h"
#include "corrida/PlantillaVerificada.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "report/DibujoCupon.h"
#include "report/PlantillaInforme.h"

namespace tpx {

std::string MensajeAperturaBase(int numeroError) {
    if (numeroError == ErroresApertura::Clave) return "Error en la Clave de acceso al base de datos";
    return "Se produjo el error " + std::to_string(numeroError) + " al intentar abrir la Base de Datos";
}

Rechazo CorridaCupon::Verifico(const PedidoCupon& p) const {
    const Rechazo r = ValidoEntrada(p.Presentacion, p.Cuota);
    if (r != Rechazo::Ninguno) return r;
    return VerificoCuota(entorno_.Base(), p.Perfil, p.Presentacion, p.Cuota);
}

void CorridaCupon::Corro(const PedidoCupon& p, ValoresCupon& v, const AvisosCorrida& avisos) const {
    BaseDatos& base = entorno_.Base();
    std::optional<PlantillaInforme> plantilla;
    if (p.Salida != Entrega::Ninguna) {
        plantilla.emplace(entorno_.ArchivoPlantilla());
        ExijoPlantillaVerificada(*plantilla);  // a code that would not scan is never shown nor printed
    }
    const bool aImpresora = p.Salida == Entrega::Impresora && entorno_.CarpetaImpresion.empty();
    if (aImpresora) ImpresoraPredeterminada();
    std::optional<ArchivoNuevo> pdf;
    if (p.Salida == Entrega::ArchivoPdf) pdf.emplace(p.ArchivoPdf);

    SolicitudCupon s{base, p.Perfil, p.Presentacion, p.Cuota, entorno_.CarpetaPrograma, p.ConInteres, Fecha::Hoy(),
                     avisos.FallaCodificacion};
    std::vector<DatosInforme> paginas;
    Consulta(s, v, p.Copias == Destino::Impresion ? "I" : "P", [&](const DatosInforme& datos) {
        if (avisos.CopiaArmada) avisos.CopiaArmada(v);
        switch (p.Salida) {
            case Entrega::Impresora:
                if (aImpresora) ImprimoCupon(*plantilla, datos);
                else GeneroPdf(entorno_.ProximoArchivoImpresion(), *plantilla, {datos}, ArchivoNuevo::Reemplazo::Prohibido);
                break;
            case Entrega::ArchivoPdf: paginas.push_back(datos); break;
            case Entrega::Pantalla:
                if (avisos.Muestro) avisos.Muestro(*plantilla, datos);
                break;
            case Entrega::Ninguna: break;
        }
        if (avisos.CopiaEntregada) avisos.CopiaEntregada(v);
    });
    if (pdf) GeneroPdf(*pdf, *plantilla, paginas);
}

}  // namespace tpx
