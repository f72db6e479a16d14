// The printer: the coupon's PDF, drawn with DibujoCupon as the file output is, handed to the
// print system.
#include "report/ImpresionCupon.h"

#include <QBuffer>

#include "common/Error.h"
#include "report/DibujoCupon.h"
#include "report/EscritorPdfCupones.h"
#include "report/ImpresionCups.h"

namespace tpx {

std::string ImpresoraPredeterminada() { return ColaPredeterminada(); }

int ImprimoCupon(const PlantillaInforme& plantilla, const DatosInforme& datos) {
    return ImprimoCupon(ColaPredeterminada(), plantilla, datos);
}

int ImprimoCupon(const std::string& cola, const PlantillaInforme& plantilla, const DatosInforme& datos) {
    return ImprimoCupon(cola, plantilla, std::vector<DatosInforme>{datos});
}

int ImprimoCupon(const std::string& cola, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& copias) {
    // The same PDF as the file output, handed to the print system whole: its answer tells
    // whether the coupon was taken, which Qt's printer never reports.
    QByteArray pdf;
    {
        QBuffer salida(&pdf);
        salida.open(QIODevice::WriteOnly);
        if (!EscriboPdf(salida, plantilla, copias, PuntosImpresion, "de la impresora " + cola))
            throw ErrorTpx("No se pudo armar el cupón para la impresora " + cola + ".");
    }
    return EnvioPdf(cola, "Cupón T.P.X.", pdf.toStdString(), OpcionesImpresion(plantilla));
}

int ImprimoCuadernillo(const std::filesystem::path& pdf, const PlantillaInforme& plantilla) {
    const std::string cola = ColaPredeterminada();
    return EnvioArchivoPdf(cola, "Cupones T.P.X.", pdf, OpcionesImpresion(plantilla));
}

std::vector<std::pair<std::string, std::string>> OpcionesImpresion(const PlantillaInforme& plantilla) {
    return {{"media", TamanioHoja(plantilla).key().toStdString()}, {"sides", "one-sided"}};
}

}  // namespace tpx
