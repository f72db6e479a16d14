#pragma once
// One renderer for the coupon, and its three destinations: PDF file, printer and preview.
#include <filesystem>
#include <vector>

#include "report/DatosInforme.h"
#include "report/PlantillaInforme.h"

class QPainter;
class QPrinterInfo;
class QPagedPaintDevice;
class QWidget;

namespace tpx {

// Draws one coupon page on the painter's device, from the template's millimetres to the
// device's dots. A formula or field the template names but the data lack, a faulty
// barcode text or picture, or a barcode wider than its box fails with ErrorTpx.
void DibujoCupon(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos);

// Page size of the template, no margins, on any paged device (PDF writer or printer).
void AjustoPagina(QPagedPaintDevice& dispositivo, const PlantillaInforme& plantilla);

// A PDF file, one page per coupon; its text stays text and its fonts go inside.
void GeneroPdf(const std::filesystem::path& archivo, const PlantillaInforme& plantilla,
               const std::vector<DatosInforme>& paginas);

// The system's default printer; fails with ErrorTpx when none is installed or none is the default.
QPrinterInfo ImpresoraPredeterminada();

// One job straight to the system's default printer, without any dialog.
void ImprimoCupon(const PlantillaInforme& plantilla, const DatosInforme& datos);

// The modal preview window (zoom, pages, print and PDF through its print dialog).
void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const DatosInforme& datos);

}  // namespace tpx
