#pragma once
// One renderer for the coupon, on any paint device: the PDF writer, the printer's PDF and the
// preview window draw with it.
#include <QPageSize>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coupon/DatosInforme.h"
#include "report/PlantillaInforme.h"

class QPainter;
class QPagedPaintDevice;

namespace tpx {

// Dots per inch of the coupon on paper (its PDF, the printer's job): the resolution Qt's own
// printer gives a CUPS queue, so the coupon is drawn for the printer as it was before.
inline constexpr int PuntosImpresion = 1200;

// Draws one coupon page on the painter's device, from the template's millimetres to the
// device's dots. A formula or field the template names but the data lack, a faulty
// barcode text or picture, or a barcode wider than its box fails with ErrorTpx.
void DibujoCupon(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos);

// Draws a coupon in place `lugar` (from 0) of a sheet: moved down `lugar` coupon heights,
// rounded to whole device dots so the bars and the symbol of every coupon snap to dots alike.
// Place 0 is DibujoCupon itself. A place beyond the template's PorHoja() fails with ErrorTpx.
void DibujoCuponEnHoja(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos, int lugar);

// The template's elements a PDF may draw once per file for each sheet place, under every other
// mark: texts made only of literals, lines and boxes, except those that today's order puts over
// (or under) a mark of a coupon's own data near enough to share a dot with it, so the sheet
// looks the same dot for dot. Measured for the painter's device; true for each such element.
std::vector<bool> ElementosFijos(QPainter& pintor, const PlantillaInforme& plantilla);

// Draws in place `lugar` of a sheet, as DibujoCuponEnHoja, only the elements marked in `fijos`
// (`fijas` true: the part drawn once per file, without any coupon's data) or only the others.
void DibujoParteEnHoja(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos, int lugar,
                       const std::vector<bool>& fijos, bool fijas);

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

}  // namespace tpx
