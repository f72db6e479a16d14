#pragma once
// One renderer for the coupon, and its destinations: PDF file and printer (the preview window
// draws with it too).
#include <QPageSize>
#include <array>
#include <optional>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/ArchivoNuevo.h"
#include "coupon/DatosInforme.h"
#include "report/PlantillaInforme.h"

class QPainter;
class QIODevice;
class QPagedPaintDevice;
class QPdfWriter;

namespace tpx {

// Dots per inch of the printed PDF: the resolution Qt's own printer gives a CUPS queue, so the
// coupon is drawn for the printer as it was before, and as in the PDF file.
inline constexpr int PuntosImpresion = 1200;

// Draws one coupon page on the painter's device, from the template's millimetres to the
// device's dots. A formula or field the template names but the data lack, a faulty
// barcode text or picture, or a barcode wider than its box fails with ErrorTpx.
void DibujoCupon(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos);

// Draws a coupon in place `lugar` (from 0) of a sheet: moved down `lugar` coupon heights,
// rounded to whole device dots so the bars and the symbol of every coupon snap to dots alike.
// Place 0 is DibujoCupon itself. A place beyond the template's PorHoja() fails with ErrorTpx.
void DibujoCuponEnHoja(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos, int lugar);

// Draws one sheet: up to the template's PorHoja() coupons, coupon k moved down k coupon heights
// (rounded to whole device dots). More coupons than a sheet holds, or a coupon that fails to
// draw, fails with ErrorTpx; the painter is left as it was.
void DibujoHoja(QPainter& pintor, const PlantillaInforme& plantilla, std::span<const DatosInforme> cupones);

// How a run's coupons fill the sheets of a template: in order, PorHoja() to a sheet, except that
// the copies of one installment (coupons in a row of the same law, presentation and installment)
// never go over two sheets. An installment whose copies do not fit in the sheet's free places
// starts a new sheet, leaving them empty; its copies are taken to be as many as the previous
// installment's (a run's installments all carry the same copies). Copies more than a sheet holds
// start a sheet and go on to the next ones.
class RepartoHojas {
public:
    explicit RepartoHojas(int porHoja) : porHoja_(porHoja < 1 ? 1 : porHoja) {}
    struct Lugar {
        int EnHoja = 0;          // the place on its sheet, from 0
        bool HojaNueva = false;  // the coupon starts a sheet (the first one included)
    };
    Lugar Siguiente(const DatosInforme& datos);
    int Hojas() const { return hojas_; }

private:
    int porHoja_;
    int hojas_ = 0;
    int lugar_ = 0;
    int copias_ = 0;  // of the installment being placed
    std::array<std::optional<std::string>, 3> cuota_;  // law, presentation, installment
};

// Where each sheet of these coupons starts (index of its first coupon), as RepartoHojas places them.
std::vector<std::size_t> InicioHojas(std::span<const DatosInforme> cupones, int porHoja);

// The printed sheet of the template: AnchoMm() x AltoHojaMm() (the coupon's page when it is
// one to a sheet).
QPageSize TamanioHoja(const PlantillaInforme& plantilla);

// Sheet size of the template, no margins, on any paged device (PDF writer or printer).
void AjustoPagina(QPagedPaintDevice& dispositivo, const PlantillaInforme& plantilla);

// The coupon PDF's resolution, producer, title and sheet.
void PreparoPdf(QPdfWriter& pdf, const PlantillaInforme& plantilla, int puntosPorPulgada);

// A PDF file, one sheet per PorHoja() coupons (one page per coupon with the single coupon's
// template); its text stays text and its fonts go inside. The file is
// written whole or not at all (see ArchivoNuevo): a failure, a full disk included, fails with
// ErrorTpx naming the file and the reason, and leaves any earlier file of that name as it was.
// With Reemplazo::Prohibido an existing file of that name is never replaced.
void GeneroPdf(const std::filesystem::path& archivo, const PlantillaInforme& plantilla,
               const std::vector<DatosInforme>& paginas,
               ArchivoNuevo::Reemplazo reemplazo = ArchivoNuevo::Reemplazo::Permitido);
// The same into a new file opened beforehand (its destination checked before the coupon run).
void GeneroPdf(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& paginas);

// The same PDF into an open device, at the given dots per inch (the drawing snaps bars and
// pictures to whole dots); `nombre` names the destination in messages. False when the writer
// could not finish the document; a failure to draw fails with ErrorTpx.
bool EscriboPdf(QIODevice& salida, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& paginas,
                int puntosPorPulgada, const std::string& nombre);

// The name of the system's default printer, checked to take jobs: fails with ErrorTpx when none
// is installed, none is the default, or it refuses jobs or is stopped (with the print system's
// reason). Called before a print stores anything.
std::string ImpresoraPredeterminada();

// One job straight to the system's default printer, without any dialog; returns the print
// system's job number. Done only when the print system took the job: a refused, cancelled or
// aborted job fails with ErrorTpx naming the printer and the reason.
int ImprimoCupon(const PlantillaInforme& plantilla, const DatosInforme& datos);
// The same to the queue `cola` (the one ImpresoraPredeterminada named).
int ImprimoCupon(const std::string& cola, const PlantillaInforme& plantilla, const DatosInforme& datos);

// A booklet PDF written with this template (EscritorPdfCupones, finished) as one job to the
// system's default printer, sent from the file; returns the print system's job number. Done
// only when the print system took the job, as for ImprimoCupon.
int ImprimoCuadernillo(const std::filesystem::path& pdf, const PlantillaInforme& plantilla);

}  // namespace tpx
