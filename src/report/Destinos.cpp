// The printer: the coupon's PDF, drawn with DibujoCupon as the file output is, handed to the
// print system.
#include <QBuffer>
#include <QPageSize>

#include "common/Error.h"
#include "report/DibujoCupon.h"
#include "report/ImpresionCups.h"

namespace tpx {

std::string ImpresoraPredeterminada() { return ColaPredeterminada(); }

int ImprimoCupon(const PlantillaInforme& plantilla, const DatosInforme& datos) {
    const std::string cola = ColaPredeterminada();
    // The same PDF as the file output, handed to the print system whole: its answer tells
    // whether the coupon was taken, which Qt's printer never reports.
    QByteArray pdf;
    {
        QBuffer salida(&pdf);
        salida.open(QIODevice::WriteOnly);
        if (!EscriboPdf(salida, plantilla, {datos}, PuntosImpresion, "de la impresora " + cola))
            throw ErrorTpx("No se pudo armar el cupón para la impresora " + cola + ".");
    }
    const QPageSize hoja(QSizeF(plantilla.AnchoMm(), plantilla.AltoMm()), QPageSize::Millimeter);
    return EnvioPdf(cola, "Cupón T.P.X.", pdf.toStdString(),
                    {{"media", hoja.key().toStdString()}, {"sides", "one-sided"}});
}

}  // namespace tpx
