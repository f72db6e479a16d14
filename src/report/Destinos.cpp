// The printer and the preview window: both draw with DibujoCupon, as the PDF does.
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "common/Error.h"
#include "common/Vantor.h"
#include "report/DibujoCupon.h"

namespace tpx {

QPrinterInfo ImpresoraPredeterminada() {
    // Without a real printer QPrinter would quietly write a PDF nobody asked for.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) throw ErrorTpx("No hay ninguna impresora instalada.");
    QPrinterInfo impresora = QPrinterInfo::defaultPrinter();
    if (impresora.isNull()) throw ErrorTpx("No hay una impresora predeterminada.");
    return impresora;
}

void ImprimoCupon(const PlantillaInforme& plantilla, const DatosInforme& datos) {
    const QPrinterInfo impresora = ImpresoraPredeterminada();
    const std::string nombre = impresora.printerName().toStdString();

    QPrinter printer(impresora, QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setDocName("Cupón T.P.X.");
    printer.setFullPage(true);
    AjustoPagina(printer, plantilla);
    QPainter pintor;
    if (!pintor.begin(&printer))
        throw ErrorTpx("No se puede imprimir en la impresora " + nombre + ".");
    try {
        DibujoCupon(pintor, plantilla, datos);
    } catch (...) {
        printer.abort();
        pintor.end();
        throw;
    }
    pintor.end();
    if (printer.printerState() == QPrinter::Error)
        throw ErrorTpx("La impresora " + nombre + " informó un error al imprimir el cupón.");
}

void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const DatosInforme& datos) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName("Cupón T.P.X.");
    printer.setFullPage(true);
    AjustoPagina(printer, plantilla);
    QPrintPreviewDialog dialogo(&printer, padre);
    dialogo.setWindowTitle("Vista previa del cupón");
    std::string falla;
    // An exception must not cross Qt's event loop: keep the message, close, then throw.
    QObject::connect(&dialogo, &QPrintPreviewDialog::paintRequested, &dialogo, [&](QPrinter* destino) {
        QPainter pintor(destino);
        try {
            DibujoCupon(pintor, plantilla, datos);
        } catch (const std::exception& e) {
            if (falla.empty()) falla = e.what();
            QMetaObject::invokeMethod(&dialogo, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    PunteroNormal puntero;  // the preview is worked with the mouse while the run waits
    dialogo.exec();
    if (!falla.empty()) throw ErrorTpx(falla);
}

}  // namespace tpx
